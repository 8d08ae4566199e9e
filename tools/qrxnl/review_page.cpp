#include "tools/qrxnl/review_page.h"

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "tools/po/catalogue_keys.h"
#include "tools/po/catalogue_translation.h"
#include "tools/po/dialog_fit.h"
#include "tools/qrxnl/dialog_svg.h"
#include "tools/qrxnl/po_check.h"

namespace qrx::tool {
namespace {

// UTF-8 text as HTML character data or an attribute value.
std::string html(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// A drawing for inline use: the SVG without its XML declaration, its own
// ids (the clip paths) prefixed so that two drawings of one dialog on the
// page do not share them, and a clip path is the one of its own drawing.
std::string inlineSvg(const std::string& svg, const std::string& prefix) {
    const auto start = svg.find("<svg");
    std::string out = start == std::string::npos ? svg : svg.substr(start);
    for (auto [from, to] : {std::pair<std::string, std::string>{" id=\"", " id=\"" + prefix},
                            {"url(#", "url(#" + prefix}})
        for (std::size_t at = 0; (at = out.find(from, at)) != std::string::npos; at += to.size())
            out.replace(at, from.size(), to);
    return out;
}

// The entry a finding is about: the first msgctxt it names as "CONTEXT:".
std::string findingContext(const std::string& finding, const std::set<std::string>& contexts) {
    std::string best;
    std::size_t bestAt = std::string::npos;
    for (const auto& c : contexts) {
        const auto at = finding.find(c + ":");
        // A context that is the start of a longer one ("string 9" in
        // "string 96:") is no match: the colon follows the whole context.
        if (at != std::string::npos && (at < bestAt || (at == bestAt && c.size() > best.size()))) {
            best = c;
            bestAt = at;
        }
    }
    return best;
}

const char* stateOf(const po::Entry& e) {
    if (!e.translated()) return "untranslated";
    return e.fuzzy ? "fuzzy" : "translated";
}

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#111}"
    "h1{font-size:1.4em}h2{font-size:1.2em;margin-top:1.5em}h3{font-size:1em}"
    ".pair{display:flex;gap:1.5em;align-items:flex-start;overflow-x:auto}"
    "figure{margin:0}figcaption{font-size:.85em;color:#555}"
    ".finding,.unfit{color:#a00000}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .4em;vertical-align:top;text-align:left}"
    "tr.state-untranslated td.state{background:#eee}tr.state-fuzzy td.state{background:#ffe9a8}"
    "tr.state-translated td.state{background:#d8f0d8}tr.has-findings td.state{background:#f7c6c6}"
    "tr:target{outline:2px solid #0a246a}";

}  // namespace

std::string entryAnchor(std::string_view context) {
    std::string out = "ctx-";
    for (char c : context) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out += plain ? c : '-';
    }
    return out;
}

std::string reviewPage(const po::Document& po, const std::string& name, const ResourceLookup& library) {
    const bool catalogue = po.headerField("X-Qrx-Source") == "catalogue";
    std::set<std::string> contexts;
    for (const auto& e : po.entries)
        if (!e.obsolete && !e.context.empty()) contexts.insert(e.context);

    // Each finding as po check prints it, "FILE:LINE: ...".
    std::vector<std::string> findings;
    for (const Finding& f : checkPo(po, library)) findings.push_back(f.describe(name));
    std::map<std::string, std::vector<std::string>> byEntry;  // msgctxt -> its findings
    std::vector<std::string> general;                          // findings of no one entry
    for (const auto& f : findings) {
        const std::string context = findingContext(f, contexts);
        (context.empty() ? general : byEntry[context]).push_back(f);
    }
    auto linked = [&](const std::string& f) {
        const std::string context = findingContext(f, contexts);
        if (context.empty()) return html(f);
        const auto at = f.find(context + ":");
        return html(f.substr(0, at)) + "<a href=\"#" + entryAnchor(context) + "\">" + html(context) + "</a>" +
               html(f.substr(at + context.size()));
    };

    std::ostringstream out;
    const std::string language = po.headerField("Language").value_or("");
    out << "<!DOCTYPE html>\n<html lang=\"" << html(language.empty() ? "und" : language) << "\">\n<head>\n"
        << "<meta charset=\"utf-8\">\n<title>Review of " << html(name) << "</title>\n<style>" << kStyle
        << "</style>\n</head>\n<body>\n<h1>Review of " << html(name) << "</h1>\n";

    std::size_t translated = 0, fuzzy = 0, untranslated = 0;
    for (const auto& e : po.entries) {
        if (e.obsolete) continue;
        const std::string state = stateOf(e);
        translated += state == "translated";
        fuzzy += state == "fuzzy";
        untranslated += state == "untranslated";
    }
    out << "<p id=\"summary\">" << translated + fuzzy + untranslated << " entries: " << translated << " translated, "
        << fuzzy << " fuzzy, " << untranslated << " untranslated; " << findings.size() << " findings, in "
        << byEntry.size() << " entries.</p>\n";

    out << "<section id=\"findings\">\n<h2>Findings</h2>\n";
    if (findings.empty()) out << "<p>None.</p>\n";
    else {
        out << "<ol>\n";
        for (const auto& f : findings) out << "<li class=\"finding\">" << linked(f) << "</li>\n";
        out << "</ol>\n";
    }
    out << "</section>\n";

    if (catalogue) {
        std::vector<std::string> ignored;
        const po::CatalogueTranslation translation = po::readCatalogueTranslation(po, ignored);
        out << "<section id=\"dialogs\">\n<h2>Dialogs</h2>\n";
        for (const DialogTemplate& original : catalogueDialogs(library)) {
            DialogTemplate t = original;
            std::set<po::CatalogueKey> used;
            std::vector<std::string> stale;
            po::translateDialog(t, translation, used, stale);
            const auto unfit = unfitTexts(t);
            out << "<article class=\"dialog\" id=\"dialog-" << t.id << "\" data-dialog=\"" << t.id
                << "\" data-unfit=\"" << unfit.size() << "\">\n<h3>Dialog " << t.id << "</h3>\n<div class=\"pair\">"
                << "<figure class=\"original\"><figcaption>Original</figcaption>" << inlineSvg(dialogSvg(original), "d" + std::to_string(t.id) + "-original-")
                << "</figure><figure class=\"translation\"><figcaption>Translation</figcaption>"
                << inlineSvg(dialogSvg(t, unfit), "d" + std::to_string(t.id) + "-translation-") << "</figure></div>\n<ul class=\"texts\">\n";
            // Every text of the dialog that has an entry, linked to it.
            auto item = [&](const std::string& context, const std::string* why) {
                if (!contexts.count(context)) return;
                out << "<li" << (why ? " class=\"unfit\"" : "") << "><a href=\"#" << entryAnchor(context) << "\">"
                    << html(context) << "</a>" << (why ? ": does not fit: " + html(*why) : std::string()) << "</li>\n";
            };
            auto unfitWhy = [&](bool title, std::uint16_t id) -> const std::string* {
                for (const auto& u : unfit)
                    if (u.title == title && (title || u.control == id)) return &u.why;
                return nullptr;
            };
            if (!t.title.empty()) item(po::contextOf(po::dialogTitleKey(t.id)), unfitWhy(true, 0));
            for (const auto& c : t.controls)
                if (!c.text.empty()) item(po::contextOf(po::dialogControlKey(t.id, c.id)), unfitWhy(false, c.id));
            out << "</ul>\n</article>\n";
        }
        out << "</section>\n";
    }

    out << "<section id=\"entries\">\n<h2>Entries</h2>\n<table>\n<thead><tr><th>msgctxt</th><th>State</th>"
           "<th>Original</th><th>Translation</th><th>Findings</th></tr></thead>\n<tbody>\n";
    for (const auto& e : po.entries) {
        if (e.obsolete) continue;
        const std::string state = stateOf(e);
        const auto own = byEntry.find(e.context);
        const bool found = own != byEntry.end();
        out << "<tr" << (e.context.empty() ? "" : " id=\"" + entryAnchor(e.context) + "\"") << " class=\"state-"
            << state << (found ? " has-findings" : "") << "\" data-state=\"" << state << "\"><td><code>"
            << html(e.context) << "</code></td><td class=\"state\">" << state << "</td><td>" << html(e.id)
            << "</td><td>" << html(e.translation) << "</td><td>";
        if (found)
            for (const auto& f : own->second) out << "<div class=\"finding\">" << html(f) << "</div>";
        out << "</td></tr>\n";
    }
    out << "</tbody>\n</table>\n</section>\n";
    if (!general.empty()) {
        out << "<section id=\"general\">\n<h2>About the whole file</h2>\n<ul>\n";
        for (const auto& f : general) out << "<li class=\"finding\">" << html(f) << "</li>\n";
        out << "</ul>\n</section>\n";
    }
    out << "</body>\n</html>\n";
    return out.str();
}

}  // namespace qrx::tool
