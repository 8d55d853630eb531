/*
 * Hands the process's arguments to the scanner and returns its result as the exit status.
 */
#include "scan/QuorvelScan.hpp"

int main(int argc, char** argv) {
    return quorvel::QuorvelScan::main(argc, argv);
}
