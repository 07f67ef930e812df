# Writes one public header as it is installed: every quoted include names
# another public header and gains the "vantry/" prefix, so that users put
# only <prefix>/include on the include path. A quoted include of anything
# that is not public fails the build: an installed header must not need an
# internal one.
# usage: cmake -DSOURCE_DIR=... -DHEADER=rel/path.h -DOUTPUT=file -DPUBLIC="a.h;b.h" -P this
cmake_minimum_required(VERSION 3.25)
file(READ "${SOURCE_DIR}/${HEADER}" text)
string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
foreach(include IN LISTS includes)
  string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" name "${include}")
  if(NOT name IN_LIST PUBLIC)
    message(FATAL_ERROR "${HEADER} is public but includes ${name}, which is not: make it "
                        "public (cmake/VantryInstall.cmake) or stop including it there")
  endif()
  string(REPLACE "${include}" "#include \"vantry/${name}\"" text "${text}")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
