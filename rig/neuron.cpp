// The regular-spiking cell of Pospischil et al. (2008), stepped by exponential Euler.
#include "rig/neuron.h"

#include <cmath>

namespace vireo::rig {
namespace {

// u / (exp(u / k) - 1), the Traub-Miles form, with its limit k (1 - u / 2k) near u = 0 where
// the quotient is 0/0.
double Vtrap(double u, double k) {
  const double x = u / k;
  if (std::abs(x) < 1e-6) return k * (1.0 - 0.5 * x);
  return u / std::expm1(x);
}

struct Rates {
  double m_inf, m_rate, h_inf, h_rate, n_inf, n_rate, p_inf, p_rate;  // rates in 1/ms
};

Rates RatesAt(double v, const NeuronParameters& p) {
  const double x = v - p.v_t;
  const double a_m = 0.32 * Vtrap(13.0 - x, 4.0);
  const double b_m = 0.28 * Vtrap(x - 40.0, 5.0);
  const double a_h = 0.128 * std::exp((17.0 - x) / 18.0);
  const double b_h = 4.0 / (1.0 + std::exp((40.0 - x) / 5.0));
  const double a_n = 0.032 * Vtrap(15.0 - x, 5.0);
  const double b_n = 0.5 * std::exp((10.0 - x) / 40.0);
  // M current: p_inf = 1 / (1 + exp(-(V + 35) / 10)),
  // tau_p = tau_max / (3.3 exp((V + 35) / 20) + exp(-(V + 35) / 20)); one exp serves both.
  const double e = std::exp((v + 35.0) / 20.0);
  const double inv_e = 1.0 / e;
  Rates r;
  r.m_rate = a_m + b_m;
  r.m_inf = a_m / r.m_rate;
  r.h_rate = a_h + b_h;
  r.h_inf = a_h / r.h_rate;
  r.n_rate = a_n + b_n;
  r.n_inf = a_n / r.n_rate;
  r.p_inf = 1.0 / (1.0 + inv_e * inv_e);
  r.p_rate = (3.3 * e + inv_e) / p.tau_max;
  return r;
}

}  // namespace

void Neuron::Rest(double v_mV) {
  v_ = v_mV;
  const Rates r = RatesAt(v_, p_);
  m_ = r.m_inf;
  h_ = r.h_inf;
  n_ = r.n_inf;
  pm_ = r.p_inf;
}

void Neuron::StepGates(double dt_ms) {
  const Rates r = RatesAt(v_, p_);
  m_ = r.m_inf + (m_ - r.m_inf) * std::exp(-dt_ms * r.m_rate);
  h_ = r.h_inf + (h_ - r.h_inf) * std::exp(-dt_ms * r.h_rate);
  n_ = r.n_inf + (n_ - r.n_inf) * std::exp(-dt_ms * r.n_rate);
  pm_ = r.p_inf + (pm_ - r.p_inf) * std::exp(-dt_ms * r.p_rate);
}

void Neuron::Step(double dt_ms, double i_nA, bool spiking) {
  StepGates(dt_ms);
  // nA into the whole cell -> uA/cm^2: 1e-3 uA per nA over the membrane area.
  const double i_density = i_nA * 1e-3 / p_.area_cm2;
  double g = p_.g_l;
  double g_e = p_.g_l * p_.e_l;
  if (spiking) {
    const double g_na = p_.g_na * m_ * m_ * m_ * h_;
    const double n2 = n_ * n_;
    const double g_k = p_.g_k * n2 * n2 + p_.g_m * pm_;
    g += g_na + g_k;
    g_e += g_na * p_.e_na + g_k * p_.e_k;
  }
  // C dV/dt = g (V_inf - V): relax exactly towards V_inf with time constant C / g.
  const double v_inf = (g_e + i_density) / g;
  v_ = v_inf + (v_ - v_inf) * std::exp(-dt_ms * g / p_.c_m);
}

void Neuron::StepClamped(double dt_ms, double v_mV) {
  v_ = v_mV;
  StepGates(dt_ms);
}

}  // namespace vireo::rig
