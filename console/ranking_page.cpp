/*
 * Builds one group's ranking as an HTML page and saves it. html_escaped guards every text placed
 * in the page, ranking_page lays the table out row by row and stamps the time it was made,
 * html_file_name gives the chosen name its extension, and write_ranking_page resolves the path and
 * replaces the file whole.
 */
#include "console/ranking_page.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/core/files.h"

namespace fs = std::filesystem;

std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string ranking_page(const wire::ranking_table& table, std::string_view group_name, const std::tm& when) {
    std::string page =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
        "<title>The Contest Results</title></head><body>";
    page += "<h1>Results for group '" + html_escaped(group_name) + "'.</h1>";
    page += "<p></p><table width=\"100%\" border=\"1\">";
    // One running index walks table.cells across all rows in row-major order: with 3 columns, row
    // 1 starts at cells[3].
    size_t cell = 0;
    for (int32_t row = 0; row < table.rows; ++row) {
        page += "<tr>";
        // A short cells vector ends rows early instead of reading past it: 2 rows of 3 columns
        // with 4 cells give a second row of one cell.
        for (int32_t column = 0; column < table.columns && cell < table.cells.size(); ++column)
            page += "<td>" + html_escaped(table.cells[cell++]) + "</td>";
        page += "</tr>";
    }
    page += "</table>";
    // 128 bytes hold the fixed text and the numbers; snprintf truncates rather than overruns
    // should a field print wider.
    char generated[128];
    std::snprintf(generated, sizeof generated,
                  "<p align=\"right\"><font size=\"2\">Generated at %02d:%02d on %02d.%02d.%04d.</font></p>",
                  when.tm_hour, when.tm_min, when.tm_mday, when.tm_mon + 1, when.tm_year + 1900);
    page += generated;
    page += "</body></html>\n";
    return page;
}

std::string html_file_name(std::string_view chosen) {
    static constexpr std::string_view extension = ".html";
    // Compares the last five characters, folding ASCII capitals to lower case: "a.HTML" stays as
    // it is, while "a.htm" becomes "a.htm.html". A name shorter than five characters always gets
    // the extension.
    bool has_it = chosen.size() >= extension.size();
    for (size_t i = 0; has_it && i < extension.size(); ++i) {
        char c = chosen[chosen.size() - extension.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        has_it = c == extension[i];
    }
    return has_it ? std::string(chosen) : std::string(chosen) + std::string(extension);
}

bool write_ranking_page(const std::string& path, const std::string& page) {
    // The file is replaced by renaming a new one over it: a link would be
    // replaced itself, and a device or a pipe would stop being one, so the
    // link is followed first and anything but a plain file is refused.
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists and keeps the rest, so a
    // file not made yet still gets a target.
    fs::path target = fs::weakly_canonical(fs::path(path), error);
    if (error) return false;
    struct stat info {};
    // A failing stat, as for a file not made yet, lets the write go ahead; only an existing entry
    // that is not a regular file is refused.
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return false;
    return platform::replace_file_safely(target.string(), page);
}
