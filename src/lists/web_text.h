// Texts of the web outputs: the board's code page 437 texts made safe for HTML, XML, JavaScript
// strings and web addresses, and the file names of the pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zub {

// Appends the code page 437 text `text` as UTF-8 escaped for HTML and XML text and attribute
// values: "&", "<", ">", the quotes as character references, control bytes as the glyphs a DOS
// screen shows. Line feeds stay line feeds. Nothing in `text` can open markup.
void appendEscaped(std::string& out, std::string_view text);
std::string escaped(std::string_view text);

// Appends `text` (code page 437) as a double-quoted JavaScript string literal in UTF-8. The
// literal holds no quote, backslash, line end or "<" of its own, so it cannot end itself or a
// script element.
void appendJsString(std::string& out, std::string_view text);

// Appends `bytes` percent-encoded for a path segment of a web address: every byte except ASCII
// letters, digits and "-._~" as %XX, so the address names exactly these bytes.
void appendPercentEncoded(std::string& out, std::string_view bytes);

// A file name for the page of an area, safe for every area name and every web server: "a-",
// the name with every byte outside ASCII letters, digits, "." and "-" written as "_XX" (a dot
// at its start too), then `page` as "~<n>" for the second page on, and ".html".
std::string areaPageName(std::string_view areaName, uint32_t page);

// A byte count as people read it: "950 bytes", "12.3 KB", "4.5 MB", "1.2 GB" (1024 based).
std::string readableSize(uint64_t bytes);

// ZUB's version as the web outputs name it: "1.40".
std::string versionText();

// `calendar` (seconds since 1970) as an RFC 3339 time in UTC: "2026-11-30T18:30:00Z".
std::string rfc3339(uint32_t calendar);

}  // namespace zub
