#include "runtime/startup.h"

int main() { return zolf::startUp(); }
