# The real stub, cross-compiled with MinGW-w64: stub.exe, padded to the
# image size that every installer's archive offset is built on, and the
# Win32 helper programs of the Wine end-to-end tests.
#
# The stub links no C runtime start-up and no C++ library: its entry point
# is StubEntry, and the only DLLs it imports are kernel32, user32, advapi32
# and msvcrt, which every Windows has.
#
# The image size (STUB_IMAGE_SIZE) comes from the installer's layout header,
# read in CMakeLists.txt.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(STUB_ICON ${CMAKE_CURRENT_BINARY_DIR}/resources/MainIcon.ico)
add_custom_command(OUTPUT ${STUB_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/resources
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/stub/resources/make_icon.py ${STUB_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/stub/resources/make_icon.py
  COMMENT "Drawing MainIcon")
set(STUB_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/resources/stub.res.o)
add_custom_command(OUTPUT ${STUB_RESOURCES}
  COMMAND ${CMAKE_RC_COMPILER} -O coff
          -I ${CMAKE_CURRENT_BINARY_DIR}/resources -I ${CMAKE_SOURCE_DIR}/stub/resources
          ${CMAKE_SOURCE_DIR}/stub/resources/stub.rc ${STUB_RESOURCES}
  DEPENDS ${CMAKE_SOURCE_DIR}/stub/resources/stub.rc ${CMAKE_SOURCE_DIR}/stub/resources/stub.manifest
          ${STUB_ICON}
  COMMENT "Compiling the stub's resources")

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(STUB_ENTRY _StubEntry@0)
else()
  set(STUB_ENTRY StubEntry)
endif()

# The logic comes first in the one unit, so that it is compiled, as on
# every other build, before anything has included windows.h.
add_executable(stub-unpadded WIN32
  ${STUB_LOGIC_SOURCES}
  stub/frontends/win32/EntryWin32.cpp
  stub/platform/win32/PlatformWin32.cpp
  stub/frontends/win32/UiWin32.cpp
  stub/frontends/win32/DialogWin32.cpp
  ${STUB_RESOURCES})
# The stub is compiled as one translation unit (CMake's unity build: the
# sources stay separate files) with -fwhole-program: the compiler then knows
# that every routine but the entry point is the program's own, inlines what
# is called once and drops what is never called, about 2 KB of code less
# than the same sources linked from a library.  Link-time optimisation would
# do the same without the one unit, but this toolchain's linker (binutils
# 2.40) crashes on it for this image.  The price: two files of the stub may
# not both define a static routine or constant of the same name.
#
# The stack is committed whole when the process starts (--stack, its
# reserve and its commit alike), so no frame needs probing page by page
# (-mno-stack-arg-probe): Windows would otherwise grow it one guard page at
# a time, and a frame larger than a page must touch each in turn.  Without
# probes GCC passes arguments with pushes instead of stores into a frame
# reserved in advance, which it must do when it probes: some 800 bytes of
# code less, in an image whose every byte is counted.  Two MiB of stack,
# the size MinGW reserves by default, is far more than the deepest run
# takes (its largest frames hold a command line and a few paths), and
# committed memory costs nothing until it is touched.
#
# -malign-data=abi: arrays get the alignment the ABI asks, not the 32
# bytes GCC gives large ones by default for vector loads the stub never
# makes (some 100 bytes of .rdata and .bss).
#
# -fcallgraph-info=su writes each routine's frame and its calls beside the
# object (a .ci file), which scripts/stack-check.py holds against the
# committed stack (the stub_stack_i686 test); it changes no code.
#
# SFX_CRC_NO_WIDE_FOLDING leaves the CRC-32's 256-bit folding out of the
# stub (archive/SFXcrc.cpp says why).
target_compile_options(stub-unpadded PRIVATE ${STUB_LOGIC_FLAGS} ${STUB_SIZE_FLAGS} -fwhole-program
  -mno-stack-arg-probe -malign-data=abi -fcallgraph-info=su)
target_compile_definitions(stub-unpadded PRIVATE SFX_CRC_NO_WIDE_FOLDING)
set_target_properties(stub-unpadded PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
target_link_options(stub-unpadded PRIVATE -nostdlib -nostartfiles -e ${STUB_ENTRY} -s
  -Wl,--gc-sections -Wl,--file-alignment,512 -Wl,--section-alignment,4096
  -Xlinker --stack=0x200000,0x200000
  -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-insert-timestamp -Wl,--no-seh
  -Wl,--major-os-version,6 -Wl,--minor-os-version,0
  -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0)
target_link_libraries(stub-unpadded PRIVATE kernel32 user32 advapi32 msvcrt gcc)

# The header's OS and subsystem versions say 6.0, Vista, the oldest Windows
# the stub is made for (its manifest's list begins after it only because
# Vista's entry restates the default): 4.0, the linker's default, tells
# scanners of an image older than the manifest and the calls it makes.
#
# Padding goes after the last section, where the loader never looks; the
# step fails when the image is too large or holds a local-header signature,
# and sets the padded image's checksum.
add_custom_command(TARGET stub-unpadded POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/pad_image.py
          $<TARGET_FILE:stub-unpadded> ${CMAKE_CURRENT_BINARY_DIR}/stub.exe ${STUB_IMAGE_SIZE}
  BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/stub.exe
  COMMENT "Padding the stub image")

# The decoder as the image holds it (the stub's flags, the 32-bit bit
# buffer), timed under Wine by bench/inflate_i686.py; the harness around it
# is an ordinary program.
add_library(inflate_i686_decoder OBJECT stub/SFXinflt/SFXinflt.cpp)
target_compile_options(inflate_i686_decoder PRIVATE ${STUB_LOGIC_FLAGS} ${STUB_SIZE_FLAGS} -malign-data=abi)
add_executable(inflate_i686 bench/inflate_i686.cpp $<TARGET_OBJECTS:inflate_i686_decoder>)
target_compile_options(inflate_i686 PRIVATE -O2)
target_link_options(inflate_i686 PRIVATE -static -s)

add_subdirectory(tests/wine)
