# The Windows builds, as steps of the native one, so that one configure and
# one build make everything in the right order: first the i686 stub and the
# Win32 helpers of the Wine tests (MinGW-w64, windows_stub), whose image the
# native sfx-pack embeds, then the x86_64 sfx-pack.exe (windows_packer),
# which embeds the same image.  Each is this same source tree configured
# with a MinGW toolchain file (see the WIN32 branch of CMakeLists.txt).
#
# Their folders are build/win32 and build/win64 when this build is a folder
# of build/ (as scripts/build.sh makes it, build/native), and folders inside
# this build otherwise; the tests and the packer take them from
# SFX_WIN32_BUILD and SFX_WIN64_BUILD, set here.
include(ExternalProject)

get_filename_component(build_parent ${CMAKE_BINARY_DIR} DIRECTORY)
if(build_parent STREQUAL "${PROJECT_SOURCE_DIR}/build")
  set(windows_root ${build_parent})
else()
  set(windows_root ${CMAKE_BINARY_DIR})
endif()
set(SFX_WIN32_BUILD ${windows_root}/win32 CACHE PATH "Folder of the MinGW i686 build: the stub and the Wine helpers")
set(SFX_WIN64_BUILD ${windows_root}/win64 CACHE PATH "Folder of the MinGW x86_64 build: the Windows packer")

# Ninja when there is one, whatever this build uses: the folders outlive a
# change of generator here, and scripts/build.sh has always made them so.
find_program(SFX_NINJA ninja)
if(SFX_NINJA)
  set(windows_generator Ninja)
else()
  set(windows_generator ${CMAKE_GENERATOR})
endif()
set(windows_args -DCMAKE_BUILD_TYPE=MinSizeRel -DSFX_WERROR=${SFX_WERROR})

# BUILD_ALWAYS: the step hands over to the inner build, which knows what
# changed; it costs a no-op build when nothing did.
ExternalProject_Add(windows_stub
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${SFX_WIN32_BUILD}
  CMAKE_GENERATOR ${windows_generator}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake ${windows_args}
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${SFX_WIN32_BUILD}/stub.exe)

ExternalProject_Add(windows_packer
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${SFX_WIN64_BUILD}
  CMAKE_GENERATOR ${windows_generator}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-x86_64.cmake ${windows_args}
             -DSFX_STUB_IMAGE=${SFX_WIN32_BUILD}/stub.exe
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${SFX_WIN64_BUILD}/sfx-pack.exe)
# An order between the targets, not the steps' DEPENDS: that would make the
# packer's configure step depend on the stub step's stamp, which every build
# renews.
add_dependencies(windows_packer windows_stub)
