// What the program knows about particular applications and web domains: which roles count
// as text input, which fields are never eligible, which applications accept only some roles
// or page classes. Each table is built once, on first use, and never changes; every key and
// member matches exactly (case-sensitive, no normalisation).
#pragma once

#include <map>
#include <set>
#include <string>

namespace quillet {

using StringSet = std::set<std::string, std::less<>>;
using StringSetMap = std::map<std::string, StringSet, std::less<>>;

// Accessibility names of web content.
extern const char* const webAreaRole;
extern const char* const domClassListAttribute;
extern const char* const domIdentifierAttribute;

const StringSet& acceptedTextRoles();
const StringSet& rejectedTextSubroles();
const StringSetMap& roleRestrictedApplications();
const StringSet& mailClientBundleIdentifiers();
const StringSetMap& roleRestrictedDomains();
const StringSetMap& excludedIdentifiersByApplication();
const StringSetMap& excludedClassesByApplication();
const StringSetMap& classRestrictedApplications();
const StringSetMap& ancestorIdentifierRestrictedApplications();
const StringSet& codeEditorFamilyBundleIdentifiers();
const StringSet& editorRegionClasses();
const StringSet& editorTextAreaClasses();
const StringSet& editorFieldIdentifiers();
extern const char* const editorTextAreaContainerIdentifier;

// The set for a key, else none.
const StringSet* lookup(const StringSetMap& table, std::string_view key);

// The operating system's major version is exactly 14; read once.
bool isMacOS14();

}  // namespace quillet
