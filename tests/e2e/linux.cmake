# The Linux self-extractor end to end, each suite on this build's vsfx, run in scratch folders
# and checked file by file:
#   linux_stub  archives from Info-ZIP zip and Python's zipfile appended to the stub;
#   hostile     failures and hostile archives: a replaced file survives every failed entry;
#               links, FIFOs and entries that share their data never lead a write astray;
#   names       entry names: UTF-8 from bit 11 and the Unicode Path field, code page 437
#               otherwise; archives from zipfile, 7z, Info-ZIP zip, bsdtar and jar;
#   directory   the central directory as the truth: local headers that disagree, counts and
#               sizes that are not the directory's, data of another size than declared, the
#               script only from the end record the extraction takes;
#   lzma        LZMA entries from zipfile and 7z (markers, properties, encryption), and a
#               dictionary the system cannot give;
#   zip64       forced records, streamed descriptors with 8-byte sizes, more than 65,535
#               entries, and damaged records that end with the usual lines (beyond 4 GB:
#               tests/large/zip64_4gb.sh).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
foreach(suite linux_stub hostile names zip64 directory lzma)
  add_test(NAME ${suite}_e2e
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/${suite}_test.py -v)
  set_tests_properties(${suite}_e2e PROPERTIES
    ENVIRONMENT "VSFX_STUB=$<TARGET_FILE:vsfx>;VSFX_SANITIZED=$<BOOL:${VSFX_SANITIZE}>" LABELS e2e TIMEOUT 600)
endforeach()

# The Linux stub for 64-bit ARM (build/host-arm64/vsfx, beside this build) under
# qemu-aarch64-static: the cases above that take the portable decoder and CRC, and
# vsfx-make --stub linux-arm64. Skipped (77), saying why, without the stub or qemu. Once, in
# the plain build: the sanitizers change nothing in a cross-built stub.
if(NOT VSFX_SANITIZE)
  add_test(NAME linux_arm64
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/linux_arm64_test.py)
  set_tests_properties(linux_arm64 PROPERTIES SKIP_RETURN_CODE 77 LABELS e2e TIMEOUT 600
    ENVIRONMENT "VSFX_BUILD=${CMAKE_BINARY_DIR}")
endif()
