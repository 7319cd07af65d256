# The target `web` of the programs' build: the page of web/ built with
# Emscripten into TORRENTA_WEB_DIST (web/dist by default), only when asked
# for (cmake --build build --target web).  Nothing of the programs' own
# build needs Emscripten.
set(TORRENTA_WEB_DIST ${CMAKE_SOURCE_DIR}/web/dist CACHE PATH "Folder of the built web page")
set(TORRENTA_WEB_BUILD ${CMAKE_BINARY_DIR}/web)
find_program(TORRENTA_EMCMAKE emcmake)
if(TORRENTA_EMCMAKE)
  # Emscripten's JavaScript optimizer needs the acorn parser of Debian's
  # node packages.
  set(web_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  add_custom_target(web
    COMMAND ${web_env} ${TORRENTA_EMCMAKE} ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR}/web -B ${TORRENTA_WEB_BUILD}
            -DCMAKE_BUILD_TYPE=Release -DTORRENTA_WEB_DIST=${TORRENTA_WEB_DIST} > /dev/null
    COMMAND ${web_env} ${CMAKE_COMMAND} --build ${TORRENTA_WEB_BUILD} --parallel 4
    COMMENT "Building the web page in ${TORRENTA_WEB_DIST}"
    USES_TERMINAL VERBATIM)
else()
  add_custom_target(web
    COMMAND ${CMAKE_COMMAND} -E echo "the web page needs Emscripten (emcmake): apt-get install emscripten"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()

# The page's tests in a real browser (tests/web/): Debian's chromium driven
# by playwright-core (npm ci --prefix tests/web), against the page built by
# the target web and the programs of this build.  Registered only when asked
# for: -DTORRENTA_WEB_TESTS=ON.
option(TORRENTA_WEB_TESTS "Register the browser tests of the web page in CTest" OFF)
if(TORRENTA_WEB_TESTS)
  find_program(TORRENTA_NODE node REQUIRED)
  enable_testing()
  add_test(NAME web_page
           COMMAND ${TORRENTA_NODE} --test ${CMAKE_SOURCE_DIR}/tests/web/page.test.mjs
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/web)
  add_test(NAME web_every_case
           COMMAND ${TORRENTA_NODE} --test ${CMAKE_SOURCE_DIR}/tests/web/every_case.test.mjs
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/web)
  set_tests_properties(web_every_case PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "TORRENTA_WEB_DIST=${TORRENTA_WEB_DIST};TORRENTA_BIN_DIR=$<TARGET_FILE_DIR:torrenta>")
  set_tests_properties(web_page PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "TORRENTA_WEB_DIST=${TORRENTA_WEB_DIST};TORRENTA_BIN_DIR=$<TARGET_FILE_DIR:torrenta>;TORRENTA_WEB_SHOTS=${CMAKE_BINARY_DIR}/web-screenshots")
endif()
