# The maker and the Linux front end to end, on the programs of this build.
foreach(suite maker maker_methods maker_brand maker_reproducible console console_options encryption)
  add_test(NAME ${suite}_e2e
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/${suite}_test.py)
  set_tests_properties(${suite}_e2e PROPERTIES
    ENVIRONMENT "VSFX_BUILD=${CMAKE_BINARY_DIR};VSFX_SANITIZED=$<BOOL:${VSFX_SANITIZE}>"
    TIMEOUT 600 LABELS e2e)
endforeach()
