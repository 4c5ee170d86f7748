# The fuzzing build: every target of the tree is compiled with libFuzzer's coverage
# instrumentation and with AddressSanitizer + UndefinedBehaviorSanitizer, so that the fuzzer
# sees which paths of the core an input reached and the sanitizers see faults inside it. Only
# the fuzz executables link libFuzzer itself (see tests/fuzz/CMakeLists.txt).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "LANPROBE_BUILD_FUZZ needs clang (libFuzzer): configure with "
    "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
if(LANPROBE_SANITIZE OR LANPROBE_TSAN)
  message(FATAL_ERROR "LANPROBE_BUILD_FUZZ already builds with ASan + UBSan; "
    "leave LANPROBE_SANITIZE and LANPROBE_TSAN off")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
  -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
