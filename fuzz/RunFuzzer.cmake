# Runs one fuzzer for a bounded time on a fresh copy of its seed corpus (see notice_add_fuzzer).
# Inputs: FUZZER, SEEDS (may be empty), WORK, SECONDS, OPTIONS (a list).
set(corpus ${WORK}-corpus)
set(artifacts ${WORK}-artifacts)
file(REMOVE_RECURSE ${corpus})
file(MAKE_DIRECTORY ${corpus} ${artifacts})
if(SEEDS)
  file(GLOB seed_files LIST_DIRECTORIES false ${SEEDS}/*)
  if(seed_files)
    file(COPY ${seed_files} DESTINATION ${corpus})
  endif()
endif()

set(ENV{ASAN_OPTIONS} "detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1")
set(ENV{LSAN_OPTIONS} "suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:halt_on_error=1")

execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
          -artifact_prefix=${artifacts}/ ${OPTIONS} ${corpus}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (exit ${rc}); the failing input is in ${artifacts}")
endif()
