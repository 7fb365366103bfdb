// Self-contained (platform and TinyXML-2 only), like the waveform reader that uses it.
#include "printport/config/BoundedXml.h"

#include <tinyxml2.h>

#include "platform/fs.h"

namespace {

// The position after the first end marker at or after from, or npos.
size_t After(std::string_view text, size_t from, std::string_view end)
{
    const size_t at = text.find(end, from);
    return at == std::string_view::npos ? at : at + end.size();
}

}  // namespace

std::optional<std::string> ReadXmlFileBytes(const std::string& strPath)
{
    return platform::fs::readRegularFile(strPath, kMaxXmlFileBytes);
}

bool HasFewAttributesPerElement(std::string_view text)
{
    size_t at = text.find('<');
    while (at != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            // The search starts behind the opening marker, so that its own dashes cannot count as
            // part of the end marker.
            at = After(text, at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = After(text, at + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            at = After(text, at + 2, "?>");
        } else if (rest.starts_with("<!")) {
            at = After(text, at + 2, ">");
        } else {
            // An element tag: every attribute has its '=' outside the quoted values.
            size_t nAttributes = 0;
            char quote = '\0';
            for (++at; at < text.size(); ++at) {
                const char c = text[at];
                if (quote != '\0') {
                    // Only the kind of quote that opened the value closes it; the other kind, '='
                    // and angle brackets inside are plain data.
                    if (c == quote)
                        quote = '\0';
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    if (++nAttributes > kMaxXmlAttributesPerElement)
                        return false;
                } else if (c == '>' || c == '<') {
                    // A '<' inside an unfinished tag also ends that tag, and the outer loop goes
                    // on from it as a new one.
                    break;
                }
            }
        }
        if (at == std::string_view::npos || at >= text.size())
            return true;
        // After a skipped section, at may already stand on the next '<', which must not be jumped
        // over; after a complete tag it stands on the closing '>'.
        at = text.find('<', text[at] == '<' ? at : at + 1);
    }
    return true;
}

bool ParseBoundedXml(tinyxml2::XMLDocument& doc, std::string_view text)
{
    // Both tests come before Parse, whose cost they limit; the size test is first, so this scan
    // covers at most 1 MiB.
    if (text.size() > kMaxXmlFileBytes || !HasFewAttributesPerElement(text))
        return false;
    return doc.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
}
