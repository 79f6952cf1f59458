// The FLP map and the prior file, read by the program's own readers
// (RunInputs).
#include <cmath>

#include "driver/run_inputs.h"
#include "dump_error.h"
#include "dumpers.h"
#include "program_read.h"
#include "runfolder/run_folder.h"
#include "value_stats.h"

namespace {

// The inputs read, released when done.
struct Inputs {
    // Done in a destructor so that the inputs are also released when a check throws halfway
    // through a dump.
    ~Inputs() { inputs.Release(0); }
    RunInputs inputs;
};

}  // namespace

void DumpFlpMap(const DumpContext& c, const DumpOptions& o, std::ostream& out) {
    const size_t length = FileBytes(c).size();
    // The empty file needs its own test, because 0 is a multiple of 6 and would pass as a map
    // without records.
    if (length == 0 || length % 6 != 0)
        throw DumpError(c.shown + ": " + std::to_string(length) +
                        " bytes is not a whole number of 6-byte records");
    Inputs read;
    {
        WorkingDirectory inside(c.base);
        ProgramRead(c.shown, [&] { read.inputs.ReadFlpMap(c.path.c_str()); });
    }
    const RunInputs& in = read.inputs;
    const int32_t n = in.distids();
    out << "FLP map " << c.shown << ": " << n << " distids";
    if (c.phones > 0) out << " of " << c.phones << " phones";
    out << "\n";
    if (o.summary) {
        ValueStats phones;
        // flp() is asked by distid, which counts from 1, so the loops here run from 1 to n
        // inclusive.
        for (int32_t d = 1; d <= n; ++d) phones.Add(in.flp(d).phone);
        out << "phones: " << phones.Text() << "\n";
    } else {
        for (int32_t d = 1; d <= n; ++d)
            out << "distid " << d << ": phone " << in.flp(d).phone << ", " << in.flp(d).second
                << ", " << in.flp(d).third << "\n";
    }
    // Runs after the whole map is printed and stops at the first bad distid. Phone 0 is always
    // refused; the upper limit applies only when the run's phone count is known, and with 52
    // phones 52 is still accepted.
    for (int32_t d = 1; d <= n; ++d) {
        const int32_t phone = in.flp(d).phone;
        if (phone == 0 || (c.phones > 0 && phone > c.phones))
            throw DumpError(c.shown + ": distid " + std::to_string(d) + " belongs to phone " +
                            std::to_string(phone) + ", not one of 1 to " +
                            (c.phones > 0 ? std::to_string(c.phones) : std::string("N")));
    }
}

void DumpPriors(const DumpContext& c, const DumpOptions& o, std::ostream& out) {
    const size_t length = FileBytes(c).size();
    // Without a known phone count, expected is the length itself, so the comparison always holds
    // and only the multiple-of-4 rule is left. With 52 phones the file must have exactly 208
    // bytes.
    const size_t expected = c.phones > 0 ? 4 * static_cast<size_t>(c.phones) : length;
    if (length == 0 || length % 4 != 0 || length != expected)
        throw DumpError(
            c.shown + ": " + std::to_string(length) + " bytes is not " +
            (c.phones > 0 ? "4 bytes for each of the run's " + std::to_string(c.phones) + " phones"
                          : std::string("a whole number of 4-byte priors")));
    const auto phones = static_cast<int32_t>(length / 4);
    Inputs read;
    {
        WorkingDirectory inside(c.base);
        ProgramRead(c.shown, [&] { read.inputs.ReadPriors(c.path.c_str(), phones); });
    }
    out << "priors " << c.shown << ": " << phones << " phones\n";
    ValueStats all(true);
    for (int32_t i = 0; i < phones; ++i) all.Add(read.inputs.prior(i));
    if (o.summary) {
        // The sum is shown for the reader only: the check below judges each prior by itself and
        // does not require a total of 1.
        out << "priors: " << all.Text() << ", sum " << DoubleText(all.sum()) << "\n";
    } else {
        for (int32_t i = 0; i < phones; ++i)
            out << "phone " << i + 1 << ": " << FloatText(read.inputs.prior(i)) << "\n";
    }
    for (int32_t i = 0; i < phones; ++i) {
        const float p = read.inputs.prior(i);
        // A prior of exactly 1 is accepted and 0 is not; isfinite refuses NaN and the infinities.
        if (!(std::isfinite(p) && p > 0.0f && p <= 1.0f))
            throw DumpError(c.shown + ": the prior of phone " + std::to_string(i + 1) + " is " +
                            FloatText(p) + ", not in (0, 1]");
    }
}
