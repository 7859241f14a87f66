// A program that reaches the module only through libapp.so.
#include <cstdio>
#include <string>

std::string app_body(const char *text);

int main()
{
    std::puts(app_body("bonjour").c_str());
}
