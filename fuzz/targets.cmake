# The fast fuzz targets, each `tessarel_fuzz_target(NAME LIBRARIES...)`: fuzz/NAME.cpp defines
# LLVMFuzzerTestOneInput (and may define LLVMFuzzerInitialize) over plain functions of the
# libraries, with no vault file, and fuzz/corpus/NAME/ holds its seed inputs. The file is built
# twice: as a libFuzzer program with clang (fuzz/CMakeLists.txt, TESSAREL_FUZZ=ON, fuzz/run.sh)
# and, in every test build, as a replay test of its seed corpus (tests/fuzz/CMakeLists.txt).
# A new target: its source, a few seeds, and one line here.
tessarel_fuzz_target(table_fuzz store)
tessarel_fuzz_target(directory_fuzz store)
tessarel_fuzz_target(journal_fuzz store)
find_package(SQLite3 REQUIRED)
tessarel_fuzz_target(sealed_fuzz sealed SQLite::SQLite3)
