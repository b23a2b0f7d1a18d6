# The Linux self-extractor end to end: archives from Info-ZIP zip and Python's zipfile appended
# to this build's vsfx, run in scratch folders, checked file by file.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME linux_stub_e2e
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/linux_stub_test.py -v)
set_tests_properties(linux_stub_e2e PROPERTIES
  ENVIRONMENT "VSFX_STUB=$<TARGET_FILE:vsfx>" LABELS e2e TIMEOUT 600)

# Failures and hostile archives: a replaced file survives every failed entry; links, FIFOs and
# entries that share their data never lead a write astray.
add_test(NAME hostile_e2e
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/hostile_test.py -v)
set_tests_properties(hostile_e2e PROPERTIES
  ENVIRONMENT "VSFX_STUB=$<TARGET_FILE:vsfx>" LABELS e2e TIMEOUT 600)

# Entry names: UTF-8 from bit 11 and the Unicode Path field, code page 437 otherwise; archives
# from zipfile, 7z, Info-ZIP zip, bsdtar and jar.
add_test(NAME names_e2e
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/names_test.py -v)
set_tests_properties(names_e2e PROPERTIES
  ENVIRONMENT "VSFX_STUB=$<TARGET_FILE:vsfx>" LABELS e2e TIMEOUT 600)

# ZIP64: forced records, streamed descriptors with 8-byte sizes, more than 65,535 entries, and
# damaged records that end with the usual lines. (Beyond 4 GB: tests/large/zip64_4gb.sh.)
add_test(NAME zip64_e2e
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/zip64_test.py -v)
set_tests_properties(zip64_e2e PROPERTIES
  ENVIRONMENT "VSFX_STUB=$<TARGET_FILE:vsfx>" LABELS e2e TIMEOUT 600)
