// The process start of a program that loads Qt Core and does nothing with it: what any Qt
// driver pays before its first line of work (the usage bench states it beside the floor).
#include <QString>

int main(int argc, char**) {
    return QString::number(argc).isEmpty() ? 1 : 0;
}
