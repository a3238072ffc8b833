#pragma once
// Walking a parsed checker report: children looked up by exact name, attribute
// values held until the end of a scope, and the verification profiles that a
// report may carry.
#include <libxml/tree.h>

#include <memory>

// An attribute value as the XML library hands it out (null when missing),
// given back with xmlFree when the holder goes.
struct xml_text_release {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using xml_text = std::unique_ptr<xmlChar, xml_text_release>;

xml_text get_attribute(xmlNodePtr element, const char* name);

// The attribute value as a plain text; null when missing.
inline const char* text_of(const xml_text& value) {
    return reinterpret_cast<const char*>(value.get());
}

// Whether the node's name is exactly name. Text nodes and comments take part
// under the names the XML library gives them ("text", "comment").
bool has_name(xmlNodePtr node, const char* name);
// Whether the value is present and exactly equal to expected.
bool equals(const xmlChar* value, const char* expected);

// The first direct child of element with that name, or null.
xmlNodePtr first_child_named(xmlNodePtr element, const char* name);
// The next sibling after node with that name, or null.
xmlNodePtr next_sibling_named(xmlNodePtr node, const char* name);

// How a verification profile is judged and shown.
enum class report_profile {
    whole_run,    // "%team", "%alltests": the verdict of the whole run
    preliminary,  // "%personal", "%preliminary": whether the preliminary tests passed
    refused,      // "error" and anything else: the report gives no results
};
report_profile classify_profile(const xmlChar* profile);
