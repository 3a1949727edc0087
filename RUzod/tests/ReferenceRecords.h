#pragma once

// Reads reference data written by the tools/make_*_reference.py scripts from tests/data: records
// that start with a header line "@<kind> words...", followed by tagged lines of numbers.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct ReferenceRecord {
    std::string header;             // the header line, e.g. "@butter lowpass 4 0.1 0"
    std::vector<std::string> words; // its words after the kind
    std::map<std::string, std::vector<double>> values;

    const std::vector<double>& at(const std::string& tag) const { return values.at(tag); }
    int integer(std::size_t word) const { return std::stoi(words.at(word)); }
    double number(std::size_t word) const { return std::stod(words.at(word)); }
};

// Every record of the given kind in tests/data/<fileName>.
inline std::vector<ReferenceRecord> readReferenceRecords(const std::string& fileName,
                                                         const std::string& kind) {
    std::ifstream file(std::string(KIVANO_TEST_DATA_DIR) + "/" + fileName);
    EXPECT_TRUE(file.good()) << fileName;
    std::vector<ReferenceRecord> records;
    std::string line;
    bool keep = false;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (!tag.empty() && tag[0] == '@') {
            keep = tag.substr(1) == kind;
            if (keep) {
                records.push_back({line, {}, {}});
                for (std::string w; words >> w;) {
                    records.back().words.push_back(w);
                }
            }
            continue;
        }
        if (keep) {
            std::vector<double>& values = records.back().values[tag];
            for (double v; words >> v;) {
                values.push_back(v);
            }
        }
    }
    return records;
}
