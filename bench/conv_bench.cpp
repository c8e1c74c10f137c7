// The value conversions on the export and load paths, each beside a plain
// C++ peer doing the same job in one run: VariantChangeType of a long, a
// double, a date and a Boolean to text, of text to a long, a double and a
// date, and the ANSI forms of a wide text in UTF-8 and in code page 932.
//
//   conv_bench [COUNT]      (default 1000000 conversions of each kind)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <charconv>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/oleaut/olelocale.h"
#include "platform/oleaut/oleauto.h"

namespace {

using Clock = std::chrono::steady_clock;

// The best of three rounds, in nanoseconds a conversion.
template <typename F>
double NsPerCall(long count, F&& f) {
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        for (long i = 0; i < count; ++i) f(i);
        // The clock is read only around a whole round, so the figure includes the loop and the
        // call of f: 2,000,000 ns over 1,000,000 calls gives 2.0.
        double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
        if (ns < best) best = ns;
    }
    return best;
}

volatile size_t g_sink;  // keeps the results alive

// Converts src to text and adds its length to the sink. VariantClear frees the new BSTR on each
// call, so its allocation and release are part of the timed cost. The fixed locale keeps the
// user's settings out of the result.
void ToText(const VARIANT& src) {
    VARIANT dst;
    VariantInit(&dst);
    VariantChangeTypeEx(&dst, &src, LANG_LCID_EN_US, 0, VT_BSTR);
    g_sink = g_sink + SysStringLen(dst.bstrVal);
    VariantClear(&dst);
}

// Borrows text: src is not cleared, because VariantClear would free the caller's BSTR, which the
// next call converts again. The sink takes dst.vt because that field can be read whichever type vt
// asks for.
void FromText(BSTR text, VARTYPE vt) {
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    src.vt = VT_BSTR;
    src.bstrVal = text;
    VariantChangeTypeEx(&dst, &src, LANG_LCID_EN_US, 0, vt);
    g_sink = g_sink + dst.vt;
    VariantClear(&dst);
}

// The ratio is ours over peer: 120 ns against 80 ns shows 1.50, and a value below 1 means the
// library is faster.
void Row(const char* what, double ours, const char* peerName, double peer) {
    std::printf("%-30s %7.1f ns | %-26s %7.1f ns | ratio %5.2f\n", what, ours, peerName, peer,
                ours / peer);
}

}  // namespace

int main(int argc, char** argv) {
    long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::printf("%ld conversions of each kind\n", count);
    char buf[64];
    VARIANT v;
    VariantInit(&v);

    // The tag is set once and the lambda changes just the payload. The numeric, date and Boolean
    // types own no allocation, so v needs no VariantClear between them.
    v.vt = VT_I4;
    Row("VT_I4 -> VT_BSTR", NsPerCall(count, [&](long i) { v.lVal = static_cast<LONG>(i * 7919); ToText(v); }),
        "std::to_chars long", NsPerCall(count, [&](long i) {
            g_sink = g_sink + static_cast<size_t>(std::to_chars(buf, buf + 64, i * 7919).ptr - buf);
        }));
    v.vt = VT_R8;
    // Fifteen significant digits hide the binary rounding of the product: i = 3 gives 4.11 as
    // text.
    Row("VT_R8 -> VT_BSTR", NsPerCall(count, [&](long i) { v.dblVal = i * 1.37; ToText(v); }),
        "std::to_chars double %.15G", NsPerCall(count, [&](long i) {
            g_sink = g_sink + static_cast<size_t>(
                std::to_chars(buf, buf + 64, i * 1.37, std::chars_format::general, 15).ptr - buf);
        }));
    v.vt = VT_DATE;
    // Day numbers cycle through 3000 days from 45000.37; the .37 is 8:52:48, so each value has a
    // time as well as a date.
    Row("VT_DATE -> VT_BSTR", NsPerCall(count, [&](long i) { v.date = 45000 + i % 3000 + 0.37; ToText(v); }),
        "strftime", NsPerCall(count, [&](long i) {
            // The remainder is taken before the addition, and 259200000 seconds are 3000 days, so
            // the peer cycles as the VT_DATE values do: i = 3000 gives 1700000000 again.
            std::time_t t = static_cast<std::time_t>(1700000000 + i * 86400L % 259200000L);
            std::tm tm;
            gmtime_r(&t, &tm);
            g_sink = g_sink + std::strftime(buf, sizeof buf, "%m/%d/%Y %I:%M:%S %p", &tm);
        }));
    v.vt = VT_BOOL;
    Row("VT_BOOL -> VT_BSTR", NsPerCall(count, [&](long i) { v.boolVal = (i & 1) ? VARIANT_TRUE : 0; ToText(v); }),
        "std::to_chars short", NsPerCall(count, [&](long i) {
            g_sink = g_sink + static_cast<size_t>(std::to_chars(buf, buf + 64, (i & 1) ? -1 : 0).ptr - buf);
        }));

    // Built once, outside the timed lambdas; FromText only borrows these strings, so they must
    // stay allocated until the last of the three parsing rows is done.
    BSTR longText = SysAllocString(u"1234567");
    BSTR doubleText = SysAllocString(u"12345.6789");
    BSTR dateText = SysAllocString(u"3/5/2024 2:07:09 PM");
    Row("VT_BSTR -> VT_I4", NsPerCall(count, [&](long) { FromText(longText, VT_I4); }),
        "std::from_chars long", NsPerCall(count, [&](long) {
            long x = 0;
            std::from_chars("1234567", "1234567" + 7, x);
            g_sink = g_sink + static_cast<size_t>(x);
        }));
    Row("VT_BSTR -> VT_R8", NsPerCall(count, [&](long) { FromText(doubleText, VT_R8); }),
        "std::strtod", NsPerCall(count, [&](long) {
            g_sink = g_sink + static_cast<size_t>(std::strtod("12345.6789", nullptr));
        }));
    Row("VT_BSTR -> VT_DATE", NsPerCall(count, [&](long) { FromText(dateText, VT_DATE); }),
        "strptime", NsPerCall(count, [&](long) {
            // Zeroed on each pass because strptime sets just the fields its format covers; tm_mday
            // comes out as 5, the month being first.
            std::tm tm{};
            strptime("3/5/2024 2:07:09 PM", "%m/%d/%Y %I:%M:%S %p", &tm);
            g_sink = g_sink + static_cast<size_t>(tm.tm_mday);
        }));
    SysFreeString(longText);
    SysFreeString(doubleText);
    SysFreeString(dateText);

    const std::u16string japanese = u"受注明細の商品区分コード ｶﾅ 123";
    const std::u16string latin = u"Order line 42, product class A";
    std::string out;
    Row("text -> UTF-8 (Japanese)", NsPerCall(count, [&](long) {
            // WideToAnsiAppend adds to out, so without clear the text would grow with each call.
            out.clear();
            WideToAnsiAppend(japanese, &out, CP_UTF8);
            g_sink = g_sink + out.size();
        }),
        "copy of the UTF-16 bytes", NsPerCall(count, [&](long) {
            out.assign(reinterpret_cast<const char*>(japanese.data()), japanese.size() * 2);
            g_sink = g_sink + out.size();
        }));
    Row("text -> CP932 (Japanese)", NsPerCall(count, [&](long) {
            out.clear();
            WideToAnsiAppend(japanese, &out, CP_SHIFT_JIS);
            g_sink = g_sink + out.size();
        }),
        "copy of the UTF-16 bytes", NsPerCall(count, [&](long) {
            out.assign(reinterpret_cast<const char*>(japanese.data()), japanese.size() * 2);
            g_sink = g_sink + out.size();
        }));
    // Each of the 30 ASCII characters takes one byte in code page 932, while the peer copies 60
    // bytes of UTF-16.
    Row("text -> CP932 (ASCII)", NsPerCall(count, [&](long) {
            out.clear();
            WideToAnsiAppend(latin, &out, CP_SHIFT_JIS);
            g_sink = g_sink + out.size();
        }),
        "copy of the UTF-16 bytes", NsPerCall(count, [&](long) {
            out.assign(reinterpret_cast<const char*>(latin.data()), latin.size() * 2);
            g_sink = g_sink + out.size();
        }));
    return 0;
}
