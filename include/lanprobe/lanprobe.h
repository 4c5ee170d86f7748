/*
 * lanprobe — network-adapter diagnostics component: the C interface a host uses.
 *
 * Every request and reply is one XML document in a NUL-terminated 8-bit string.
 *
 * Ownership:
 *  - A string returned by ExecuteXMLCommand or SetCallback stays the component's:
 *    release it with FreeLastExecuteXMLCommandResult / FreeLastSetCallbackResult,
 *    never with free(). Each release takes the newest unreleased result of the
 *    calling thread, so release each result before the next call of that export.
 *  - The host callback receives messages it must not keep or free. It returns
 *    NULL or a reply that it allocated with MdaAlloc (or malloc); the component
 *    takes the reply over and releases it with MdaFree.
 *
 * Threads: commands run on the calling thread; a host may call ExecuteXMLCommand
 * from several threads at once (a cancelTest during a runTest). Initialize and
 * Uninitialize must be called while no other call is inside the component.
 */
#ifndef LANPROBE_LANPROBE_H
#define LANPROBE_LANPROBE_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Receives one XML message (diagEvent, diagUpdate, diagPrompt); see Ownership. */
typedef char* (*LanprobeCallback)(const char* message);

/** Answers the host's data repository object (unused by the network component). */
typedef void* (*LanprobeDataRepositoryProvider)(void);

/**
 * Creates the component. `xml` is a document whose root attributes are read:
 * persistentFilename (restore from this saved file when it can be read),
 * debugEnabled ("1" switches the debug log on), component (the host's name for it).
 */
void Initialize(const char* xml);
/** Destroys the component; with persistentFilename set (xml may be NULL) saves it first. */
void Uninitialize(const char* xml);
bool IsInitialized(void);

/** Registers the host callback; answers an acknowledgement (or error) document. */
const char* SetCallback(LanprobeCallback callback);
/** Runs one command document; answers the reply document. */
const char* ExecuteXMLCommand(const char* xml);
void FreeLastExecuteXMLCommandResult(void);
void FreeLastSetCallbackResult(void);

void SetDataRepositoryProvider(LanprobeDataRepositoryProvider provider);
/** Leaves "<name>.failure.version" in the working directory in factory diagnostics-CD mode. */
void CreateTestComponentFailureLogFile(const char* componentName);
/** Prepares message translation for a language code such as "fr"; NULL does nothing. */
void InitializeTCTranslator(const char* language);

void* MdaAlloc(size_t size);
void MdaFree(void* pointer);

/* Run-mode questions: each answers 1 (true) or 0 (false) and never fails. Factory and
 * Zorvik modes, survey-only and the health driver come from diagconfig.xml in the
 * working directory; QXDIAGS_CD and QUELLAN from the environment. */
int dvmIsFactory(void);
int dvmIsDiagsCD(void);
int dvmIsOnline(void);
int dvmIsSurveyOnly(void);
int dvmIsWinPE(void);
int dvmIsZorvik(void);
int dvmIsQuellan(void);
int dvmUseHealthDriver(void);

#ifdef __cplusplus
}
#endif

#endif /* LANPROBE_LANPROBE_H */
