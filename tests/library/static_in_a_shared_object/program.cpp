// A program that reaches the module only through libappli.so.
#include <cstdio>
#include <string>

std::string app_body(const char *text);

int main()
{
    std::puts(app_body("bonjour").c_str());
}
