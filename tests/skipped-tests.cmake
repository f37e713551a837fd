# Run by ctest after the tests (CTestCustom.cmake): the skipped tests and why, which ctest's
# own output leaves out. LOG is the file the skipping tests wrote.
if(EXISTS "${LOG}")
  file(STRINGS "${LOG}" lines)
  if(lines)
    set(text "Skipped tests and why:")
    foreach(line IN LISTS lines)
      string(APPEND text "\n  ${line}")
    endforeach()
    message("${text}")
  endif()
endif()
