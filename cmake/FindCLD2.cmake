# Finds Debian's CLD2 (libcld2-dev), the language detector behind the language recogniser.
# Defines CLD2::CLD2; include it as <cld2/public/compact_lang_det.h>.
find_path(CLD2_INCLUDE_DIR cld2/public/compact_lang_det.h)
find_library(CLD2_LIBRARY NAMES cld2)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(CLD2 REQUIRED_VARS CLD2_INCLUDE_DIR CLD2_LIBRARY
    REASON_FAILURE_MESSAGE "install libcld2-dev (scripts/bootstrap does)")
if(CLD2_FOUND AND NOT TARGET CLD2::CLD2)
    add_library(CLD2::CLD2 UNKNOWN IMPORTED)
    set_target_properties(CLD2::CLD2 PROPERTIES
        IMPORTED_LOCATION "${CLD2_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${CLD2_INCLUDE_DIR}")
endif()
