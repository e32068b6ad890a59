# Finds the llama.cpp build scripts/bootstrap made (the folder roots.cmake names, through
# QuilletDepsDir): its installed CMake package behind Llama::llama, the vocabulary files of the
# generated test models, and the bench-only tools when `scripts/bootstrap --bench-tools` built them.
#
#   Llama::llama              the static library with the threads, dl and math libraries
#   Llama_VOCAB_DIR           ggml-vocab-*.gguf with the tokenizer's test vectors
#   Llama_SERVER_EXECUTABLE   where llama-server is or would be (bench-tools/bin of the build)
#   Llama_BENCH_EXECUTABLE    the same for llama-bench
#   Llama_SERVER_FOUND        whether llama-server is there now
#
# Results are not kept across runs: the folder changes with every bootstrap build.
include(QuilletDepsDir)
unset(llama_DIR CACHE)
unset(ggml_DIR CACHE)
unset(llama_LIBRARY CACHE)
find_package(llama CONFIG PATHS "${QUILLET_LLAMA_ROOT}/install" NO_DEFAULT_PATH)
set(Llama_VOCAB_DIR "${QUILLET_LLAMA_ROOT}/vocab")
set(Llama_SERVER_EXECUTABLE "${QUILLET_LLAMA_ROOT}/bench-tools/bin/llama-server")
set(Llama_BENCH_EXECUTABLE "${QUILLET_LLAMA_ROOT}/bench-tools/bin/llama-bench")
if(EXISTS "${Llama_SERVER_EXECUTABLE}")
    set(Llama_SERVER_FOUND TRUE)
else()
    set(Llama_SERVER_FOUND FALSE)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Llama REQUIRED_VARS llama_DIR
    REASON_FAILURE_MESSAGE "run scripts/bootstrap to build llama.cpp")
if(Llama_FOUND AND NOT TARGET Llama::llama)
    # The static archives need the threads, dl and math libraries besides.
    find_package(Threads REQUIRED)
    add_library(Llama::llama INTERFACE IMPORTED)
    target_link_libraries(Llama::llama INTERFACE llama Threads::Threads ${CMAKE_DL_LIBS} m)
endif()
if(Llama_FOUND AND NOT Llama_FIND_QUIETLY)
    if(Llama_SERVER_FOUND)
        message(STATUS "llama-server for the benchmarks: ${Llama_SERVER_EXECUTABLE}")
    else()
        message(STATUS "llama-server for the benchmarks: not built (scripts/bootstrap --bench-tools builds it)")
    endif()
endif()
