#!/usr/bin/env bash
# The component exports exactly its C interface and nothing else.
set -euo pipefail
library="$1"
expected="CreateTestComponentFailureLogFile
ExecuteXMLCommand
FreeLastExecuteXMLCommandResult
FreeLastSetCallbackResult
Initialize
InitializeTCTranslator
IsInitialized
MdaAlloc
MdaFree
SetCallback
SetDataRepositoryProvider
Uninitialize
dvmIsDiagsCD
dvmIsFactory
dvmIsOnline
dvmIsQuellan
dvmIsSurveyOnly
dvmIsWinPE
dvmIsZorvik
dvmUseHealthDriver"
actual="$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | LC_ALL=C sort -u)"
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
