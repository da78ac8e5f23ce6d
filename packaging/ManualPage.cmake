# Writes a manual page and its gzip-compressed copy, the form installed.
#   cmake -DOUTPUT=page.1 [-DPROGRAM=brantle-cli] -P ManualPage.cmake
# With PROGRAM, the page is what `PROGRAM --man` prints; without, OUTPUT is
# already written and only compressed.
if(DEFINED PROGRAM)
  execute_process(COMMAND "${PROGRAM}" --man OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "${PROGRAM} --man failed: ${status}")
  endif()
endif()
# -n leaves out the name and time, so the same page compresses to the same bytes.
execute_process(COMMAND gzip -9 -n -c "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.gz")
  message(FATAL_ERROR "gzip of ${OUTPUT} failed: ${status}")
endif()
