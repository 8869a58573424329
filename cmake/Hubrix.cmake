# Build helpers shared by every part of the tree.

find_program(HUBRIX_WINDRES NAMES i686-w64-mingw32-windres windres REQUIRED)

# Link rules of every shared library: hidden symbols, own exports bound inside
# the library, nothing left undefined.
function(hubrix_link_rules target)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
endfunction()

# Run paths of the installed tree, relative to each file, so an installation
# works from any prefix without LD_LIBRARY_PATH: libraries find each other in
# <libdir>, programs look in ../<libdir>, and a driver in
# <libdir>/hubrix/drivers/<Model>/ looks three folders up.  The build tree
# keeps CMake's own absolute run paths.
function(hubrix_install_rpath target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    file(RELATIVE_PATH to_lib ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
         ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endfunction()

# A driver library installed in <libdir>/hubrix/drivers/<Model>/.
function(hubrix_install_driver target)
  # The window gallery shows every driver's dialogs.
  set_property(GLOBAL APPEND PROPERTY HUBRIX_DRIVER_MODULES ${target})
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/hubrix/drivers/${target})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../../..")
endfunction()

# hubrix_module(<target> [RC <file.rc>] [NAME <name>] [RC_INCLUDES <dir>...]
#               [RC_DEFINITIONS <def>...] [RC_DEPENDS <file>...])
#
# Gives a library or program its module record: its name, its compiled
# resources and the per-module state the platform keeps for it.  Every
# library and program of the system calls this once.  The .rc file is read
# as UTF-8 (write "15°" as itself, or L"15\x00b0"; a narrow escape of a byte
# above 0x7F such as "\260" is not UTF-8 and spoils the text), with its own
# folder and platform/include on the include path (#include <plat/rc.h> for
# the style constants); windres compiles it to a .res image that the module
# embeds.
function(hubrix_module target)
  cmake_parse_arguments(M "" "RC;NAME" "RC_INCLUDES;RC_DEFINITIONS;RC_DEPENDS" ${ARGN})
  if(NOT M_NAME)
    set(M_NAME ${target})
  endif()
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${target}_module)
  set(res "")
  if(M_RC)
    get_filename_component(rc_abs ${M_RC} ABSOLUTE)
    get_filename_component(rc_dir ${rc_abs} DIRECTORY)
    set(res ${gen}.res)
    set(inc_flags --include-dir=${rc_dir} --include-dir=${PROJECT_SOURCE_DIR}/platform/include)
    foreach(d ${M_RC_INCLUDES})
      get_filename_component(d_abs ${d} ABSOLUTE)
      list(APPEND inc_flags --include-dir=${d_abs})
    endforeach()
    set(def_flags "")
    foreach(d ${M_RC_DEFINITIONS})
      list(APPEND def_flags -D${d})
    endforeach()
    # The preprocessor lists the headers the script includes, so that a
    # change to any of them compiles the resources again.
    add_custom_command(OUTPUT ${res}
      COMMAND ${HUBRIX_WINDRES} --preprocessor=cpp --codepage=65001 -DRC_INVOKED ${def_flags} ${inc_flags}
              --preprocessor-arg=-MD --preprocessor-arg=-MF --preprocessor-arg=${res}.d
              --preprocessor-arg=-MT --preprocessor-arg=${res}
              -i ${rc_abs} -O res -o ${res}
      DEPENDS ${rc_abs} ${M_RC_DEPENDS}
      DEPFILE ${res}.d
      COMMENT "Compiling resources ${M_RC}")
  endif()
  if(res)
    set(HUBRIX_INCBIN ".incbin \\\"${res}\\\"")
  else()
    set(HUBRIX_INCBIN "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/ModuleRecord.cpp.in ${gen}.cpp @ONLY)
  if(res)
    set_source_files_properties(${gen}.cpp PROPERTIES OBJECT_DEPENDS ${res})
  endif()
  target_sources(${target} PRIVATE ${gen}.cpp)
  target_link_libraries(${target} PRIVATE hubrix-platform)
  hubrix_install_rpath(${target})
endfunction()

# hubrix_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [RC file.rc])
#
# A GoogleTest program; every test in it runs in its own temporary
# HUBRIX_HOME (see platform/tests/support).  Tests that need short waits
# set the clock scale themselves (plat::SetTimeScale).
function(hubrix_test name)
  if(NOT HUBRIX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "RC;TIMEOUT" "SOURCES;LIBS;LABELS;RC_INCLUDES;RC_DEFINITIONS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE hubrix-test-support ${T_LIBS} GTest::gtest GTest::gmock)
  if(T_RC)
    hubrix_module(${name} RC ${T_RC} RC_INCLUDES ${T_RC_INCLUDES} RC_DEFINITIONS ${T_RC_DEFINITIONS})
  else()
    hubrix_module(${name})
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Test names carry their program's name: suites of different programs may
  # share a name (Line.*) without their ctest names colliding.
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# hubrix_driver_library(<Model> FRAMEWORK <lib> RES_DIRS <dir>... SOURCES ...
#                       [RC <file.rc>] [DEFINITIONS ...] [OUTPUT_DIR <dir>]
#                       [LIBS ...] [RC_DEPENDS ...])
#
# A driver module <Model>.so on one driver framework (the first-generation
# core or the later-generation framework), placed in
# <build>/drivers/<Model>/ and installed in <libdir>/hubrix/drivers/<Model>/
# (a module given its own OUTPUT_DIR, such as a test module, is not
# installed).  Its .rc finds the framework's resource scripts in RES_DIRS.
# DEFINITIONS go to the compiler and to the resource compiler (one source
# built for several models).  The framework functions below wrap this one.
function(hubrix_driver_library model)
  cmake_parse_arguments(D "" "RC;OUTPUT_DIR;FRAMEWORK" "SOURCES;DEFINITIONS;LIBS;RC_DEPENDS;RES_DIRS" ${ARGN})
  set(install_it FALSE)
  if(NOT D_OUTPUT_DIR)
    set(D_OUTPUT_DIR ${CMAKE_BINARY_DIR}/drivers/${model})
    set(install_it TRUE)
  endif()
  add_library(${model} SHARED ${D_SOURCES})
  set_target_properties(${model} PROPERTIES PREFIX "" OUTPUT_NAME ${model}
    LIBRARY_OUTPUT_DIRECTORY ${D_OUTPUT_DIR})
  target_compile_definitions(${model} PRIVATE ${D_DEFINITIONS})
  target_link_libraries(${model} PRIVATE ${D_FRAMEWORK} ${D_LIBS})
  hubrix_link_rules(${model})
  set(res_files "")
  foreach(dir ${D_RES_DIRS})
    file(GLOB files ${dir}/*)
    list(APPEND res_files ${files})
  endforeach()
  hubrix_module(${model} NAME ${model} RC ${D_RC} RC_INCLUDES ${D_RES_DIRS}
    RC_DEFINITIONS ${D_DEFINITIONS} RC_DEPENDS ${res_files} ${D_RC_DEPENDS})
  if(install_it)
    hubrix_install_driver(${model})
  endif()
endfunction()

# The test programs where threads meet: the window layer and the Qt backend,
# the panels, the module loader, the intercept, the drivers' line and panel
# tests.  CI builds them in the tsan preset (target hubrix-thread-tests) and
# runs them there (the tsan test preset's filter names the same programs).
set(HUBRIX_THREAD_TESTS
  "^(plat_ui_tests|plat_ui_qt_tests|plat_module_test|core_panel_[a-z]+_tests|later_panel_tests|gen2_module_tests|manager_intercept(_[a-z_]+)?_tests|[A-Za-z0-9_]+_line_tests|[A-Za-z0-9_]+_panel_tests)$")

# In a ThreadSanitizer build every program carries the suppressions of
# cmake/tsan-suppressions.txt (third-party libraries the checker cannot see
# into), however it is started: by ctest, a test script or by hand; and
# hubrix-thread-tests builds the programs of HUBRIX_THREAD_TESTS.  Called
# once, after every target exists.
function(hubrix_tsan_setup)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
    return()
  endif()
  set(list ${CMAKE_SOURCE_DIR}/cmake/tsan-suppressions.txt)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(READ ${list} HUBRIX_TSAN_SUPPRESSIONS)
  set(source ${CMAKE_BINARY_DIR}/generated/TsanSuppressions.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/TsanSuppressions.cpp.in ${source} @ONLY)
  _hubrix_executables(${CMAKE_SOURCE_DIR} programs)
  add_library(hubrix-tsan-suppressions OBJECT ${source})
  add_custom_target(hubrix-thread-tests)
  foreach(program ${programs})
    target_link_libraries(${program} PRIVATE hubrix-tsan-suppressions)
    if(program MATCHES "${HUBRIX_THREAD_TESTS}")
      add_dependencies(hubrix-thread-tests ${program})
    endif()
  endforeach()
endfunction()

function(_hubrix_executables dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _hubrix_executables(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
