// Corrects the LV2 description the framework's helper writes for the plug-in (dsp.ttl):
//  - a choice parameter's range is 0 .. N-1 (values are choice indices), but its scale points
//    are written at the normalised positions k / (N-1), so hosts would label the wrong values:
//    the k-th scale point of every enumeration is rewritten to the value k;
//  - integer literals for lv2:default / lv2:minimum / lv2:maximum of the float-valued
//    parameters are written as decimals;
//  - the plug-in is declared a delay (lv2:DelayPlugin), so hosts can file it under delays;
//  - the maker's e-mail address becomes a mailto: IRI, as foaf:mbox requires.
// Usage: brimvale-fix-lv2-ttl path/to/dsp.ttl   (rewrites the file in place; idempotent)

#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s dsp.ttl\n", argv[0]);
        return 2;
    }
    std::ifstream in (argv[1]);
    if (! in)
    {
        std::fprintf (stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    // A bound or default written as an integer, whether it ends its line with ";" or, as the last
    // statement about the parameter, with " .".
    const std::regex bound (R"(^(\s*lv2:(?:default|minimum|maximum)\s+)(-?[0-9]+)(\s*[;.]?\s*)$)");
    const std::regex scaleValue (R"(^(\s*rdf:value\s+)([-+0-9.eE]+)(\s*;\s*)$)");
    const std::regex pluginClass (R"(^(\s*a lv2:Plugin)(\s*;\s*)$)");
    const std::regex mbox (R"(^(\s*foaf:mbox\s+<)([^:>]+)(>.*)$)");

    std::ostringstream out;
    std::string line;
    bool inEnumeration = false;
    int nextIndex = 0;
    while (std::getline (in, line))
    {
        std::smatch m;
        if (line.find ("lv2:portProperty lv2:enumeration") != std::string::npos)
        {
            inEnumeration = true;
            nextIndex = 0;
        }
        else if (inEnumeration && std::regex_match (line, m, scaleValue))
        {
            line = m[1].str() + std::to_string (nextIndex++) + ".0" + m[3].str();
        }
        else if (std::regex_match (line, m, bound))
        {
            line = m[1].str() + m[2].str() + ".0" + m[3].str();
        }
        else if (std::regex_match (line, m, pluginClass))
        {
            line = m[1].str() + ", lv2:DelayPlugin" + m[2].str();
        }
        else if (std::regex_match (line, m, mbox))
        {
            line = m[1].str() + "mailto:" + m[2].str() + m[3].str();
        }

        // A parameter's description ends with " ." at the end of a line.
        if (inEnumeration && line.size() >= 2 && line.compare (line.size() - 2, 2, " .") == 0)
            inEnumeration = false;
        out << line << '\n';
    }
    in.close();

    std::ofstream rewrite (argv[1], std::ios::trunc);
    rewrite << out.str();
    return rewrite ? 0 : 1;
}
