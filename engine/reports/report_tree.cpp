/*
 * Thin wrappers over libxml2's tree: exact byte comparison of names and values, linear searches
 * over direct children and later siblings, and the mapping of profile strings to how a report is
 * shown.
 */
#include "engine/reports/report_tree.h"

xml_text get_attribute(xmlNodePtr element, const char* name) {
    return xml_text(xmlGetProp(element, reinterpret_cast<const xmlChar*>(name)));
}

bool has_name(xmlNodePtr node, const char* name) {
    // node must not be null, since its name is read directly.
    return xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool equals(const xmlChar* value, const char* expected) {
    return value != nullptr && xmlStrcmp(value, reinterpret_cast<const xmlChar*>(expected)) == 0;
}

xmlNodePtr next_sibling_named(xmlNodePtr node, const char* name) {
    for (xmlNodePtr sibling = node->next; sibling != nullptr; sibling = sibling->next)
        if (has_name(sibling, name)) return sibling;
    return nullptr;
}

xmlNodePtr first_child_named(xmlNodePtr element, const char* name) {
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next)
        if (has_name(child, name)) return child;
    return nullptr;
}

report_profile classify_profile(const xmlChar* profile) {
    // A missing profile is never equal to anything, so null falls through to refused.
    if (equals(profile, "%team") || equals(profile, "%alltests")) return report_profile::whole_run;
    if (equals(profile, "%personal") || equals(profile, "%preliminary")) return report_profile::preliminary;
    return report_profile::refused;
}
