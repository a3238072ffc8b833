#pragma once
// The XML library prints every parse error to standard error; a run of a
// target over malformed reports would spend its time there.
#include <libxml/xmlerror.h>

namespace fuzz {

inline void ignore_xml_error(void*, const char*, ...) {}
inline void ignore_structured_xml_error(void*, xmlErrorPtr) {}

inline void quiet_xml_errors() {
    xmlSetGenericErrorFunc(nullptr, ignore_xml_error);
    xmlSetStructuredErrorFunc(nullptr, ignore_structured_xml_error);
}

}  // namespace fuzz
