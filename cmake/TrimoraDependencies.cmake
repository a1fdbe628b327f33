# Looks for every library the chosen parts of the build need, before any target is made,
# and stops the configure step with the Debian packages to install when one is missing,
# rather than with CMake's own message about a config file it could not find. The
# folders' own find_package(... REQUIRED) calls then find what was found here.
set(trimora_missing_packages)

# trimora_need(FOUND PACKAGE...): notes PACKAGE... as missing unless FOUND is true.
macro(trimora_need found)
  if(NOT ${found})
    list(APPEND trimora_missing_packages ${ARGN})
  endif()
endmacro()

# trimora_need_qt(COMPONENT PACKAGE...): one Qt 6 component and the packages that carry it.
macro(trimora_need_qt component)
  find_package(Qt6 QUIET COMPONENTS ${component})
  trimora_need(Qt6${component}_FOUND ${ARGN})
endmacro()

# The engine measures loudness with libebur128, found through pkg-config.
find_package(PkgConfig QUIET)
trimora_need(PKG_CONFIG_FOUND pkg-config)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(EBUR128 QUIET IMPORTED_TARGET GLOBAL libebur128)
  trimora_need(EBUR128_FOUND libebur128-dev)
endif()
if(TRIMORA_GUI)
  trimora_need_qt(Widgets qt6-base-dev)
  # Debian's qt6-charts-dev does not pull in Qt's OpenGL module, which Charts asks for.
  trimora_need_qt(Charts qt6-charts-dev libqt6opengl6-dev)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(SDL2 QUIET IMPORTED_TARGET GLOBAL sdl2)
    trimora_need(SDL2_FOUND libsdl2-dev)
    pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET GLOBAL sndfile)
    trimora_need(SNDFILE_FOUND libsndfile1-dev)
  endif()
endif()
if(TRIMORA_TESTS)
  find_package(GTest QUIET)
  trimora_need(GTest_FOUND libgtest-dev libgmock-dev)
  find_package(Python3 QUIET COMPONENTS Interpreter)
  trimora_need(Python3_Interpreter_FOUND python3)
  if(TRIMORA_GUI)
    trimora_need_qt(Test qt6-base-dev)
  endif()
endif()
if(TRIMORA_BENCHMARKS AND NOT TRIMORA_SANITIZE)
  find_package(benchmark QUIET)
  trimora_need(benchmark_FOUND libbenchmark-dev)
endif()

if(trimora_missing_packages)
  list(REMOVE_DUPLICATES trimora_missing_packages)
  list(JOIN trimora_missing_packages " " trimora_missing_packages)
  message(FATAL_ERROR "Libraries the build needs are missing. Install the Debian packages: "
    "${trimora_missing_packages}\n"
    "(apt-get install ${trimora_missing_packages}, or bash scripts/deps.sh, which installs "
    "what the tests need as well; -DTRIMORA_TESTS=OFF -DTRIMORA_BENCHMARKS=OFF builds "
    "the program alone)")
endif()
