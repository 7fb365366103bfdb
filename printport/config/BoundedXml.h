#pragma once
// Parsing XML from outside the library with limits fit for its files. The
// configuration and waveform files are a few kilobytes; TinyXML-2 checks every
// new attribute against all earlier ones of its element, so a file of one
// element with a million attributes would take hours to parse.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tinyxml2 {
class XMLDocument;
}

// The largest configuration or waveform file read.
constexpr size_t kMaxXmlFileBytes = 1 << 20;
// More attributes than any element of these files has by far.
constexpr size_t kMaxXmlAttributesPerElement = 256;

// The bytes of a regular file of at most kMaxXmlFileBytes; nullopt for anything
// else (a missing or unreadable file, a folder, a device, a pipe, a larger file).
std::optional<std::string> ReadXmlFileBytes(const std::string& strPath);

// True when no element tag of text holds more than kMaxXmlAttributesPerElement
// attributes. One pass over the text; comments, CDATA sections, processing
// instructions and declarations are skipped.
bool HasFewAttributesPerElement(std::string_view text);

// Parses text into doc; false when it is larger than kMaxXmlFileBytes, has an
// element with too many attributes, or is not well-formed.
bool ParseBoundedXml(tinyxml2::XMLDocument& doc, std::string_view text);
