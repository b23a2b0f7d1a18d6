# The Linux self-extractor end to end: archives from Info-ZIP zip and Python's zipfile appended
# to this build's vsfx, run in scratch folders, checked file by file.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME linux_stub_e2e
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/linux_stub_test.py -v)
set_tests_properties(linux_stub_e2e PROPERTIES
  ENVIRONMENT "VSFX_STUB=$<TARGET_FILE:vsfx>" LABELS e2e TIMEOUT 600)
