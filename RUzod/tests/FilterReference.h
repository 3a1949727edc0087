#pragma once

// Reads the filter reference data (tests/data/filter_reference.txt, written by
// tools/make_filter_reference.py): records that start with a header line, followed by tagged value
// lines.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct FilterRecord {
    std::string header;             // the header line, e.g. "butter lowpass 4 0.1 0"
    std::vector<std::string> words; // its words
    std::map<std::string, std::vector<double>> values;

    const std::vector<double>& at(const std::string& tag) const { return values.at(tag); }
};

// Every record whose header starts with kind.
inline std::vector<FilterRecord> readFilterReference(const std::string& kind) {
    std::ifstream file(std::string(KIVANO_TEST_DATA_DIR) + "/filter_reference.txt");
    EXPECT_TRUE(file.good());
    std::vector<FilterRecord> records;
    std::string line;
    bool keep = false;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "butter" || tag == "lfilter") {
            keep = tag == kind;
            if (keep) {
                records.push_back({line, {tag}, {}});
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
