# Compresses INPUT into OUTPUT as Debian wants documentation compressed: best compression,
# and no file name or time stamp in the header, so that the same input gives the same bytes.
# Usage: cmake -DGZIP=gzip -DINPUT=file -DOUTPUT=file.gz -P gzip.cmake
get_filename_component(directory "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${directory}")
execute_process(COMMAND "${GZIP}" -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip of ${INPUT} failed: ${result}")
endif()
