/*
 * Writes XML for hosts by appending to a caller's string, and reads host documents through
 * tinyxml2. Text from a host is GBK while the parser gets UTF-8, so Parse converts on the way in
 * and AttributeText converts back on the way out; pure ASCII is the same in both and skips the
 * conversion. Elements handed out belong to the parsed document and live no longer than it does.
 */
#include "printport/config/XmlDocument.h"

#include <charconv>
#include <cstring>

#include "platform/text.h"
#include "printport/config/BoundedXml.h"

namespace {

// The cast matters where char is signed: byte 0xC5 would be negative there and pass as below 0x80.
bool IsAscii(const char* p)
{
    for (; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

}  // namespace

std::string XmlEscape(const std::string& strText)
{
    std::string out;
    out.reserve(strText.size());
    for (const char c : strText) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Kept as references: a parser normalises literal ones in attributes to blanks.
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

void AppendInt(std::string& out, long long nValue)
{
    char sz[24];
    // The longest value, with its sign, takes 20 characters, so the conversion cannot run out of
    // room.
    const std::to_chars_result r = std::to_chars(sz, sz + sizeof sz, nValue);
    out.append(sz, r.ptr);
}

void AppendFixed(std::string& out, double dValue, int nDecimals)
{
    // FLT_MAX has 39 digits before the point; a double may have 309.
    char sz[400];
    // A value that does not fit in the buffer appends nothing.
    const std::to_chars_result r = std::to_chars(sz, sz + sizeof sz, dValue, std::chars_format::fixed, nDecimals);
    if (r.ec == std::errc())
        out.append(sz, r.ptr);
}

void AppendAttribute(std::string& out, const char* pName, const std::string& strValue)
{
    out += ' ';
    out += pName;
    out += "=\"";
    out += XmlEscape(strValue);
    out += '"';
}

bool CHostDocument::Parse(const char* pGbkText)
{
    if (pGbkText == nullptr)
        return false;
    const std::string strUtf8 = IsAscii(pGbkText) ? std::string(pGbkText) : platform::text::gbkToUtf8(pGbkText);
    if (!ParseBoundedXml(m_Doc, strUtf8))
        return false;
    // Well-formed means one element at document level and no text beside it.
    int nElements = 0;
    // Comments and declarations are passed over; "<a/><b/>" counts two elements and is refused.
    for (const tinyxml2::XMLNode* pNode = m_Doc.FirstChild(); pNode != nullptr; pNode = pNode->NextSibling()) {
        if (pNode->ToText() != nullptr)
            return false;
        if (pNode->ToElement() != nullptr)
            ++nElements;
    }
    return nElements == 1;
}

const tinyxml2::XMLElement* CHostDocument::RootChild(const char* pName) const
{
    return CChildCursor(Root()).FindChild(pName);
}

const tinyxml2::XMLElement* CChildCursor::FindChild(const char* pName)
{
    if (m_pParent == nullptr)
        return nullptr;
    // With children A, B, A: finding B and then A gives the second A, and a further search for B
    // gives nullptr.
    const tinyxml2::XMLElement* pFound =
        m_pLast == nullptr ? m_pParent->FirstChildElement(pName) : m_pLast->NextSiblingElement(pName);
    if (pFound != nullptr)
        m_pLast = pFound;
    return pFound;
}

std::string AttributeText(const tinyxml2::XMLElement& element, const char* pName)
{
    const char* p = element.Attribute(pName);
    if (p == nullptr)
        return std::string();
    return IsAscii(p) ? std::string(p) : platform::text::utf8ToGbk(p);
}
