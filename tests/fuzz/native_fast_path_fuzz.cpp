// Feeds arbitrary text to the native statistics reader twice: once with its
// quick recognition of lines, once with the regular expressions alone. Any
// difference in result, failure or stored records is a fault.
#include "stats/native_parser.h"
#include "tests/fuzz/fuzz_input_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

class ExpressionsOnlyParser : public stats::native::Parser {
public:
    explicit ExpressionsOnlyParser(const boost::filesystem::path& path)
        : Parser(path)
    {
        expressionsOnly = true;
    }
};

template <typename Reader>
std::string outcome(const boost::filesystem::path& path)
{
    stats::Collection collection;
    std::string result;
    try {
        Reader reader(path);
        result = reader.parse(collection) ? "true\n" : "false\n";
    } catch (const std::exception& e) {
        result = std::string("throws ") + e.what() + "\n";
    }
    std::ostringstream dump;
    collection.native.dump(dump);
    return result + dump.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzing::InputFile input("orvane_fuzz_fast_path_");
    const boost::filesystem::path& path = input.write(data, size);
    const std::string expected = outcome<ExpressionsOnlyParser>(path);
    const std::string actual = outcome<stats::native::Parser>(path);
    if (actual != expected) {
        std::cerr << "expressions:\n" << expected << "\nquick:\n" << actual << std::endl;
        std::abort();
    }
    return 0;
}
