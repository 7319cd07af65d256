# The review sheet (.sheet.pdf, .sheet.png) is drawn with cairo and pango
# (pangocairo), its picture written with libpng, in a module of its own,
# libtorrenta-sheet.so, which the programs load only when a run writes a
# sheet: the forty-odd shared objects under pango then cost nothing to
# every other run.  The module holds its own copy of the library, hidden,
# and its own C++ runtime like the programs; it is built beside them and
# installed under LIBDIR/torrenta.
include(GNUInstallDirs)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo libpng)

# The drawing itself, also linked into the tests of the sheet.
add_library(torrenta_sheet_drawing STATIC
            ${CMAKE_SOURCE_DIR}/src/outputs/cairo_canvas.cpp ${CMAKE_SOURCE_DIR}/src/outputs/review_sheet.cpp)
set_target_properties(torrenta_sheet_drawing PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(torrenta_sheet_drawing PUBLIC torrenta_core PkgConfig::PANGOCAIRO)

set_target_properties(torrenta_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(torrenta_core PUBLIC ${CMAKE_DL_LIBS})
file(RELATIVE_PATH sheet_module_dir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/torrenta)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/outputs/sheet_module.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS TORRENTA_SHEET_MODULE_DIR="${sheet_module_dir}")

add_library(torrenta_sheet MODULE ${CMAKE_SOURCE_DIR}/src/outputs/sheet_entry.cpp)
set_target_properties(torrenta_sheet PROPERTIES OUTPUT_NAME torrenta-sheet
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                      CXX_VISIBILITY_PRESET hidden)
target_link_libraries(torrenta_sheet PRIVATE torrenta_sheet_drawing)
target_link_options(torrenta_sheet PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
torrenta_program_runtime(torrenta_sheet)
install(TARGETS torrenta_sheet LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/torrenta)
