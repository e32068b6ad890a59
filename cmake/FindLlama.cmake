# Finds the static llama.cpp build that scripts/bootstrap leaves in the dependency cache.
# Defines Llama::llama (llama with ggml and its CPU backend) and Llama_VOCAB_DIR.
include(QuilletDepsDir)
file(GLOB _llama_roots LIST_DIRECTORIES true "${QUILLET_DEPS_DIR}/llama.cpp-*/install")
find_path(Llama_INCLUDE_DIR llama.h PATHS ${_llama_roots} PATH_SUFFIXES include NO_DEFAULT_PATH)
foreach(_lib llama ggml ggml-cpu ggml-base)
    string(MAKE_C_IDENTIFIER "${_lib}" _var)
    find_library(Llama_${_var}_LIBRARY NAMES lib${_lib}.a PATHS ${_llama_roots} PATH_SUFFIXES lib lib64 NO_DEFAULT_PATH)
    list(APPEND _llama_libs Llama_${_var}_LIBRARY)
endforeach()
if(Llama_INCLUDE_DIR)
    get_filename_component(_llama_root "${Llama_INCLUDE_DIR}/../.." ABSOLUTE)
    set(Llama_VOCAB_DIR "${_llama_root}/vocab")
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Llama REQUIRED_VARS Llama_INCLUDE_DIR ${_llama_libs}
    REASON_FAILURE_MESSAGE "run scripts/bootstrap to build llama.cpp into ${QUILLET_DEPS_DIR}")
if(Llama_FOUND AND NOT TARGET Llama::llama)
    find_package(Threads REQUIRED)
    add_library(Llama::llama INTERFACE IMPORTED)
    target_include_directories(Llama::llama INTERFACE "${Llama_INCLUDE_DIR}")
    # Static archives: llama first, then the backends, then the base they share.
    target_link_libraries(Llama::llama INTERFACE
        "${Llama_llama_LIBRARY}" "${Llama_ggml_LIBRARY}" "${Llama_ggml_cpu_LIBRARY}" "${Llama_ggml_base_LIBRARY}"
        Threads::Threads ${CMAKE_DL_LIBS} m)
endif()
