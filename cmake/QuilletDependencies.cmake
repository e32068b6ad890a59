# Every library the program links, gathered behind one interface target.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Llama REQUIRED)
find_package(SQLCipher REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(Protobuf REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CLD2 REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
# The loopback HTTP servers of the tests; only test executables link it.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_library(quillet_deps INTERFACE)
add_library(quillet::deps ALIAS quillet_deps)
target_link_libraries(quillet_deps INTERFACE
    Llama::llama SQLCipher::SQLCipher OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB
    ICU::i18n ICU::uc ICU::data protobuf::libprotobuf CURL::libcurl nlohmann_json::nlohmann_json CLD2::CLD2
    Qt6::Gui Qt6::Core PkgConfig::ZSTD PkgConfig::HEIF Threads::Threads)
