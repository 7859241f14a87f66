"""The drivers that speak to a console from outside, each a family of the
kit's (families.txt) and a ctest test of the project's."""
