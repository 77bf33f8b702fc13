// SPDX-License-Identifier: MIT
// The service report: the record's texts (device IDs, paths, reasons) stay text in the HTML, the
// settings a session changed read as a technician names them, and the page goes in whole.
#include <gtest/gtest.h>

#include <string>

#include "commands/frames.h"
#include "operations/report_html.h"

namespace {

TEST(Report, EveryTextOfTheRecordStaysText) {
    struct Case {
        std::string text, html;
    } cases[] = {
        {"Revur VUDOVO 710", "Revur VUDOVO 710"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"</td></tr></table><img src=x onerror=alert(1)>",
         "&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;img src=x onerror=alert(1)&gt;"},
        {"a\"b'c&d", "a&quot;b&#39;c&amp;d"},
        {"line\nbreak\x1b[2J\x7f", "linebreak[2J"},  // C0 controls and DEL
        {"csi\xc2\x9b"
         "2J",
         "csi2J"},  // C1 (U+009B) left out
        {"abc\xe2\x80\xae"
         "cba\xe2\x81\xa6",
         "abccba"},  // bidirectional overrides
        {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x96\xa8", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x96\xa8"},
        {"bad\xff\xc0\x80", "bad\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // not UTF-8: U+FFFD
        {"\xed\xa0\x80", "\xef\xbf\xbd"},                                // a surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(operations::html_escaped(c.text), c.html) << c.text;
}

TEST(Report, Base64AsRfc4648HasIt) {
    struct Case {
        std::string in, out;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {std::string("\x00\xff\xfe", 3), "AP/+"}};
    for (const Case& c : cases) EXPECT_EQ(operations::base64(c.in), c.out) << c.in;
}

records::SessionRecord hostile_session() {
    records::SessionRecord s;
    s.id = "20261201T100000Z-4242";
    s.started = "2026-12-01T10:00:00Z";
    s.ended = "2026-12-01T10:05:00Z";
    s.port = "/dev/parport0\"><script>x()</script>";
    s.device = "MFG:<b>Evil</b>;MDL:</td>";
    s.serial = "SN'; DROP TABLE sessions; --";
    s.status = 0;
    s.reason = "done";
    s.backup = "/home/t/.local/state/vudovo-service/backups/<x>.bin";
    s.writes = {{0x2C, 0x00, 0x99, "protect-counter-low", "t"},
                {0x2D, 0x00, 0x3B, "protect-counter-high", "t"},
                {vudovo::EE_DESTINATION, 0x00, 0x01, "destination", "t"},
                {0xF0, 0x12, std::nullopt, "", "t"}};
    records::find_counter(s);
    return s;
}

TEST(Report, TheSettingsChangedReadAsATechnicianNamesThem) {
    const auto changes = operations::setting_changes(hostile_session());
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].name, "protect-counter-low");
    EXPECT_EQ(changes[0].before, "99");
    EXPECT_EQ(changes[0].after, "00");
    EXPECT_EQ(changes[2].name, "destination");
    EXPECT_EQ(changes[2].before, "Japan");
    EXPECT_EQ(changes[2].after, "World");
    EXPECT_EQ(changes[3].name, "address F0");
    EXPECT_EQ(changes[3].before, "?") << "no byte before recorded";
}

TEST(Report, AHostileRecordChangesNothingOnThePage) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "<script>";
    const std::string html = operations::report_html(hostile_session(), png, "/p/<page>.png");
    EXPECT_EQ(html.find("<script"), std::string::npos) << "no element from the record";
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_EQ(html.find("</td></td>"), std::string::npos);
    EXPECT_NE(html.find("MFG:&lt;b&gt;Evil&lt;/b&gt;;MDL:&lt;/td&gt;"), std::string::npos);
    EXPECT_NE(html.find("15257 before, 0 after"), std::string::npos);
    EXPECT_NE(html.find("src=\"data:image/png;base64," + operations::base64(png) + "\""),
              std::string::npos)
        << "the page whole, as a data URI";
    // Only what the page itself holds: no script, no fetch from anywhere.
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(html.find("http://"), std::string::npos);
    EXPECT_EQ(html.find("https://"), std::string::npos);
}

// The printer is named by its model, with the device ID the port gave beside it; a session that
// has no model (one imported from an old text journal, which named the printer only) names it
// by what it has, once.
TEST(Report, ThePrinterIsNamedOnceAndItsDeviceIdBesideItsModel) {
    struct Case {
        const char* model;
        const char* device;
        const char* printer;    // the Printer row
        const char* device_id;  // the Device ID row, or none
    } cases[] = {
        {"VUDOVO 710", "MFG:RUVIZ;MDL:VUDOVO 710;", "VUDOVO 710", "MFG:RUVIZ;MDL:VUDOVO 710;"},
        {"", "Revur VUDOVO 710", "Revur VUDOVO 710", nullptr},
        {"virtual printer", "", "virtual printer", nullptr},
    };
    for (const Case& c : cases) {
        records::SessionRecord s = hostile_session();
        s.model = c.model;
        s.device = c.device;
        const std::string html = operations::report_html(s, "", "");
        auto row = [](const std::string& what, const std::string& value) {
            return "<tr><td>" + what + "</td><td>" + value + "</td></tr>";
        };
        EXPECT_NE(html.find(row("Printer", c.printer)), std::string::npos) << c.device;
        if (c.device_id)
            EXPECT_NE(html.find(row("Device ID", c.device_id)), std::string::npos) << c.device;
        else
            EXPECT_EQ(html.find("<td>Device ID</td>"), std::string::npos) << c.device;
    }
}

}  // namespace
