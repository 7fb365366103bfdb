/*
 * Turns the text of a printer configuration into the list of boards to emulate, each with a name,
 * an address and a port. The file loader only reads the bytes and passes them to the text parser,
 * which checks size and attribute bounds before it builds the XML tree and then walks the
 * PrintHeader elements in document order. The first unusable entry ends the parse with a message,
 * so success means at least one board and every entry usable.
 */
#include "emulator/BoardConfig.h"

#include <tinyxml2.h>

#include <cstdlib>

#include "platform/udp.h"
#include "printport/config/BoundedXml.h"

namespace emulator {

// Go by the return value: after a failure the list may still hold the boards read before the
// faulty one, and after a success the error text is left as it was.
bool parseConfiguredBoards(const std::string& xmlText, std::vector<ConfiguredBoard>& boards, std::string& error) {
    boards.clear();
    // The library's bounds: what it refuses at once must not take this reader seconds.
    if (xmlText.size() > kMaxXmlFileBytes) {
        error = "larger than " + std::to_string(kMaxXmlFileBytes) + " bytes";
        return false;
    }
    if (!HasFewAttributesPerElement(xmlText)) {
        error = "an element with more than " + std::to_string(kMaxXmlAttributesPerElement) + " attributes";
        return false;
    }
    tinyxml2::XMLDocument document;
    if (!ParseBoundedXml(document, xmlText)) {
        error = std::string("not well-formed XML: ") + document.ErrorStr();
        return false;
    }
    // The library takes the first element as the root, whatever its name; so do we.
    const tinyxml2::XMLElement* root = document.FirstChildElement();
    const tinyxml2::XMLElement* system = root ? root->FirstChildElement("SystemConfig") : nullptr;
    if (!system) {
        error = "no SystemConfig element";
        return false;
    }
    // Counts from 0 in document order, and only serves to name the faulty element in error
    // messages.
    int index = 0;
    for (const tinyxml2::XMLElement* head = system->FirstChildElement("PrintHeader"); head;
         head = head->NextSiblingElement("PrintHeader"), ++index) {
        ConfiguredBoard entry;
        const char* name = head->Attribute("Name");
        entry.name = name ? name : "";
        const std::string label = "PrintHeader " + std::to_string(index) + " (" + entry.name + ")";
        const tinyxml2::XMLElement* net = head->FirstChildElement("NetParam");
        const char* address = net ? net->Attribute("RemoteAddress") : nullptr;
        const char* port = net ? net->Attribute("RemotePort") : nullptr;
        uint32_t parsed = 0;
        if (!address || !platform::parseIPv4(address, parsed)) {
            error = label + ": no usable RemoteAddress";
            return false;
        }
        // Leading-digit parsing, kept to 16 bits, as the library reads it.
        const long portValue = port ? std::strtol(port, nullptr, 10) : 0;
        entry.address = address;
        // Only the low 16 bits are kept: 70000 becomes 4464. A missing attribute, text without
        // leading digits and 65536 all end up as 0 and are refused below.
        entry.port = static_cast<uint16_t>(portValue);
        if (entry.port == 0) {
            error = label + ": no usable RemotePort";
            return false;
        }
        boards.push_back(entry);
    }
    if (boards.empty()) {
        error = "no PrintHeader element";
        return false;
    }
    return true;
}

bool loadConfiguredBoards(const std::string& path, std::vector<ConfiguredBoard>& boards, std::string& error) {
    // A regular file of at most the library's bound, never waited on.
    const auto text = ReadXmlFileBytes(path);
    // Returning here leaves the caller's list as it was, since only the parser clears it.
    if (!text) {
        error = "cannot read " + path + " (missing, not a regular file or larger than " +
                std::to_string(kMaxXmlFileBytes) + " bytes)";
        return false;
    }
    return parseConfiguredBoards(*text, boards, error);
}

}  // namespace emulator
