#pragma once
// Runs a peer script of a benchmark (python3 with SciPy, beside the benchmark's source) and reads
// what it prints: "time <seconds>" and "y <index> <value>" lines. The benchmark compares its own
// time and answers with them and prints the ratio.

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

struct PythonPeerResult {
    bool ran = false;
    double seconds = 0.0;
    std::map<long, double> values;
};

// Runs KIVANO_BENCH_DIR/<script> with the arguments, one thread for the numerical libraries.
inline PythonPeerResult RunPythonPeer(const std::string& script, const std::string& arguments) {
    PythonPeerResult result;
    const std::string command =
        "OPENBLAS_NUM_THREADS=1 OMP_THREAD_LIMIT=1 OMP_NUM_THREADS=1 /usr/bin/python3 '" +
        std::string(KIVANO_BENCH_DIR) + "/" + script + "' " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "time" && (words >> result.seconds))
            result.ran = true;
        long index = 0;
        double value = 0.0;
        if (tag == "y" && (words >> index >> value))
            result.values[index] = value;
    }
    pclose(pipe);
    return result;
}
