// The tail probabilities that compare's tests need, computed here from
// the standard series and continued fractions (Abramowitz and Stegun 6.5
// and 26.5) so that no numerical library is linked.
#pragma once

namespace quarnel {

// P(X >= x) for X chi-square with `degrees` degrees of freedom.
[[nodiscard]] double chi_square_upper(double x, double degrees);

// P(|T| >= |t|) for T Student's t with `degrees` degrees of freedom.
[[nodiscard]] double student_two_sided(double t, double degrees);

}  // namespace quarnel
