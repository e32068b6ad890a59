# Every library the program links, gathered behind one interface target; the test and
# benchmark frameworks are found only when those are built and linked to them alone.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(SQLCipher REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(Protobuf REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CLD2 REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
# Binary property lists of other applications.
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
# Text recognition of captured windows.
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
# Spelling checks, with Debian's dictionaries in /usr/share/hunspell.
pkg_check_modules(HUNSPELL REQUIRED IMPORTED_TARGET hunspell)
# Inline Markdown of the declarative views' localised texts.
pkg_check_modules(CMARK REQUIRED IMPORTED_TARGET libcmark)
if(BUILD_TESTING)
    find_package(GTest REQUIRED)
    # The loopback HTTP servers of the tests; only test executables link it.
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(QUILLET_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()

# llama.cpp through the CMake package it installs, from the exact build roots.cmake names
# (cmake/FindLlama.cmake), with the bench-only llama-server beside it when it was built.
find_package(Llama REQUIRED)

add_library(quillet_deps INTERFACE)
add_library(quillet::deps ALIAS quillet_deps)
target_link_libraries(quillet_deps INTERFACE
    Llama::llama SQLCipher::SQLCipher OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB
    ICU::i18n ICU::uc ICU::data protobuf::libprotobuf CURL::libcurl nlohmann_json::nlohmann_json CLD2::CLD2
    Qt6::Gui Qt6::Core PkgConfig::ZSTD PkgConfig::HEIF PkgConfig::PLIST PkgConfig::TESSERACT PkgConfig::HUNSPELL
    PkgConfig::CMARK Threads::Threads)
