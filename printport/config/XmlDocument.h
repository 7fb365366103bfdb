#pragma once
// XML text exchanged with hosts: escaping of attribute values, and reading a
// host document with the cursor search rule of the parameter documents (a
// child is searched forward from the one found last, so a child that stands
// before one already found is not seen).
#include <tinyxml2.h>

#include <string>

// Attribute text with the XML specials escaped, so that no value can change
// the structure around it. Byte-wise: safe for GBK and UTF-8 alike.
std::string XmlEscape(const std::string& strText);

// Writing host documents without the locale: the decimal point is always '.'.
void AppendInt(std::string& out, long long nValue);
// Like printf "%.<nDecimals>f".
void AppendFixed(std::string& out, double dValue, int nDecimals);
// ' Name="value"', the value escaped.
void AppendAttribute(std::string& out, const char* pName, const std::string& strValue);
inline const char* TrueFalseText(bool b) { return b ? "True" : "False"; }

// A document given by a host as narrow ANSI (GBK) text.
class CHostDocument {
public:
    // false when the text is null, not well-formed (one element at document
    // level) or beyond the limits of ParseBoundedXml (1 MiB, 256 attributes per element).
    bool Parse(const char* pGbkText);
    // The first element at document level, whatever its name.
    const tinyxml2::XMLElement* Root() const { return m_Doc.RootElement(); }
    // The first child of the root of that name, or nullptr.
    const tinyxml2::XMLElement* RootChild(const char* pName) const;

private:
    tinyxml2::XMLDocument m_Doc;
};

// The children of one element, searched by name from after the child found last.
class CChildCursor {
public:
    explicit CChildCursor(const tinyxml2::XMLElement* pParent) : m_pParent(pParent) {}
    // The next child element of that name; nullptr when there is none, and the
    // cursor stays where it was.
    const tinyxml2::XMLElement* FindChild(const char* pName);

private:
    const tinyxml2::XMLElement* m_pParent;
    const tinyxml2::XMLElement* m_pLast = nullptr;
};

// An attribute's text in GBK; empty when the attribute is absent.
std::string AttributeText(const tinyxml2::XMLElement& element, const char* pName);
