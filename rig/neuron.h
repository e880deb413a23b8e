// A virtual cortical neuron for the simulated rig: the single-compartment regular-spiking
// pyramidal cell of
//
//   Pospischil M, Toledo-Rodriguez M, Monier C, Piwkowska Z, Bal T, Fregnac Y, Markram H,
//   Destexhe A (2008) Minimal Hodgkin-Huxley type models for different classes of cortical
//   and thalamic neurons. Biol Cybern 99:427-441.
//
// Fast Na+ (m^3 h) and delayed-rectifier K+ (n^4) currents with the Traub-Miles rate
// functions shifted by V_T, a slow non-inactivating K+ (M) current that makes it adapt, and a
// leak. Units inside follow the paper: mV, ms, mS/cm^2, uF/cm^2, uA/cm^2; the rig talks to it
// in nA (injected current) and mV (potential).
//
// Integration is exponential Euler at a fixed step: each gate relaxes exactly towards its
// steady state over the step with the rates of the potential at the start of the step, then
// the membrane relaxes exactly towards the conductance-weighted reversal potential. Both are
// unconditionally stable, so a step of 10-25 us stays sound through the spike.
//
// Plain value class: no allocation, no locks; one thread steps it.
#pragma once

namespace vireo::rig {

struct NeuronParameters {
  double area_cm2 = 5e-4;  // C = 1 uF/cm^2 * area = 0.5 nF
  double c_m = 1.0;        // uF/cm^2
  double g_na = 56.0;      // mS/cm^2
  double g_k = 6.0;
  double g_m = 0.075;
  double g_l = 0.0205;
  double e_na = 50.0;  // mV
  double e_k = -90.0;
  double e_l = -70.3;
  double v_t = -56.2;      // shifts the spike threshold of the Na and K rate functions
  double tau_max = 608.0;  // ms, M-current time constant at its slowest
};

class Neuron {
 public:
  explicit Neuron(const NeuronParameters& p = {}) : p_(p) { Rest(-70.3); }

  // Puts the cell at potential v (mV) with every gate at its steady state there.
  void Rest(double v_mV);

  // Advances by dt_ms with i_nA injected (positive depolarises). With spiking off only the
  // leak acts on the membrane; the gates keep following the potential so that switching
  // back on is smooth.
  void Step(double dt_ms, double i_nA, bool spiking);

  // Advances the gates by dt_ms at a potential held from outside (an ideal voltage clamp).
  void StepClamped(double dt_ms, double v_mV);

  double V() const { return v_; }
  double m() const { return m_; }
  double h() const { return h_; }
  double n() const { return n_; }
  double p() const { return pm_; }
  const NeuronParameters& Parameters() const { return p_; }

 private:
  void StepGates(double dt_ms);

  NeuronParameters p_;
  double v_ = 0.0;
  double m_ = 0.0;
  double h_ = 0.0;
  double n_ = 0.0;
  double pm_ = 0.0;  // M-current activation
};

}  // namespace vireo::rig
