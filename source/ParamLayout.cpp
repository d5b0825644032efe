/*
 * Builds the JUCE parameter layout from the rows of hvn::params::table(), in table order. create()
 * picks the parameter class by each row's kind. Float rows take their range from rangeOf(), which
 * passes logarithmic ones on to logRange(), and their display text from toText(). The ranges
 * repeat the arithmetic of fromNormalised(), toNormalised() and snap(), so a change to a mapping
 * has to be made in both places.
 */
#include "ParamLayout.h"

#include "ParamTable.h"

#include <cmath>

namespace ParamLayout
{

// Both bounds must be positive and different, because the curve uses b / a and its logarithm. For
// 20..20000 the middle position gives 20 * 1000^0.5, about 632.
juce::NormalisableRange<float> logRange (float min, float max)
{
    return { min,
             max,
             [] (float a, float b, float p) { return a * std::pow (b / a, p); },
             [] (float a, float b, float v) {
                 if (! (v > a)) // also catches NaN
                     return 0.0f;
                 return v >= b ? 1.0f : std::log (v / a) / std::log (b / a);
             },
             [] (float a, float b, float v) { return v < a ? a : std::min (v, b); } };
}

namespace
{

juce::NormalisableRange<float> rangeOf (const hvn::params::ParamRow& s)
{
    using hvn::params::Mapping;
    switch (s.mapping)
    {
        case Mapping::Log:
            return logRange (s.min, s.max);
        case Mapping::Step:
            return { s.min, s.max, 1.0f };
        case Mapping::CentreSkew:
        {
            juce::NormalisableRange<float> r (s.min, s.max);
            // The skew is worked out from the bounds, so they have to be set first. For 0..20 with
            // centre 3 it comes to about 0.365.
            r.setSkewForCentre (s.centre);
            return r;
        }
        case Mapping::Linear:
            break;
    }
    return { s.min, s.max };
}

} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout create (const juce::StringArray& engineNames)
{
    using hvn::params::Kind;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : hvn::params::table())
    {
        const juce::ParameterID pid { spec.id, 1 };
        switch (spec.kind)
        {
            case Kind::Float:
            {
                const auto* row = &spec; // rows live as long as the library
                auto attributes = juce::AudioParameterFloatAttributes()
                                      .withLabel (spec.label)
                                      .withStringFromValueFunction ([row] (float v, int) {
                                          return juce::String (hvn::params::toText (*row, v));
                                      });
                layout.add (std::make_unique<juce::AudioParameterFloat> (pid, spec.name, rangeOf (spec), spec.def, attributes));
                break;
            }
            case Kind::Choice:
            {
                juce::StringArray choices;
                // The row's default index was chosen against the engine table, so engineNames has
                // to follow that table's order and length.
                if (spec.id == "engine")
                    choices = engineNames;
                else
                    for (const auto& c : spec.choices)
                        choices.add (c);
                layout.add (std::make_unique<juce::AudioParameterChoice> (pid, spec.name, choices, (int) spec.def));
                break;
            }
            case Kind::Bool:
                layout.add (std::make_unique<juce::AudioParameterBool> (pid, spec.name, spec.def > 0.5f));
                break;
        }
    }
    return layout;
}

} // namespace ParamLayout
