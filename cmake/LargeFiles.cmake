# Files of 2 GiB and more on 32-bit processors: off_t and the file functions are 64-bit everywhere (a
# no-op on 64-bit processors). Debian's libraries have been built that way for years, so nothing we link
# disagrees.
add_compile_definitions(_FILE_OFFSET_BITS=64)

# 64-bit time_t on 32-bit processors, where the platform's libraries agree. glibc offers it (_TIME_BITS=64),
# but time_t is part of other libraries' interfaces: cpp-httplib's classes hold time_t members and its
# setters take time_t, libarchive's entry times are time_t. Debian 12's 32-bit libraries are built with the
# 32-bit time_t, so turning it on there would give our code another layout of those classes than the
# library's. The probe asks cpp-httplib: its time_t setters are C++ symbols whose names carry the type, so
# a program built with 64-bit time links only when the library was built the same way (as Debian 13's
# are, the whole distribution at once). QZ_TIME_BITS_64 overrides the probe.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  if(NOT DEFINED QZ_TIME_BITS_64)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_DEFINITIONS -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
    set(CMAKE_REQUIRED_INCLUDES ${HTTPLIB_INCLUDE_DIRS})
    set(CMAKE_REQUIRED_LIBRARIES ${HTTPLIB_LINK_LIBRARIES} Threads::Threads)
    check_cxx_source_compiles([=[
      #include <httplib.h>
      int main() { httplib::Server s; s.set_read_timeout(time_t(1), time_t(0)); return sizeof(time_t) == 8 ? 0 : 1; }
    ]=] QZ_LIBRARIES_HAVE_TIME64)
    unset(CMAKE_REQUIRED_DEFINITIONS)
    unset(CMAKE_REQUIRED_INCLUDES)
    unset(CMAKE_REQUIRED_LIBRARIES)
    set(QZ_TIME_BITS_64 ${QZ_LIBRARIES_HAVE_TIME64})
  endif()
  if(QZ_TIME_BITS_64)
    add_compile_definitions(_TIME_BITS=64)
    message(STATUS "32-bit target: 64-bit off_t and time_t")
  else()
    message(STATUS "32-bit target: 64-bit off_t; time_t stays 32-bit, as the platform's libraries have it")
  endif()
endif()
